// The salvage rules, one damaged file a row: what is still read, and whether
// the file counts as damaged (it is then kept aside and the user is told).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/SettingsFile.h"

namespace vellor {
namespace {

// A file as the previous release wrote it (indented), which is what users have.
constexpr char kIndented[] = R"({
  "format": 1,
  "application": "quillfern",
  "sections": [
    {
      "name": "vellor",
      "entries": [
        ["top", "500"],
        ["left", "600"]
      ]
    },
    {
      "name": "vellorplus",
      "entries": [
        ["0.Alpha", "http://a/"],
        ["1.Beta", "http://b/"],
        ["2.Gamma", "http://c/"]
      ]
    },
    {
      "name": "other",
      "entries": [
        ["k", "v"]
      ]
    }
  ]
}
)";

// What Describe() gives for kIndented. The rows compare these strings exactly, so a change to the
// separators or the order in Describe() has to be made here and in the constants below as well.
constexpr char kWhole[] =
    "vellor: top=500 left=600 | vellorplus: 0.Alpha=http://a/ 1.Beta=http://b/ 2.Gamma=http://c/ | other: k=v";

// The favorite "1.Beta" left out.
constexpr char kWithoutBeta[] =
    "vellor: top=500 left=600 | vellorplus: 0.Alpha=http://a/ 2.Gamma=http://c/ | other: k=v";
// The section "other" left out.
constexpr char kWithoutOther[] =
    "vellor: top=500 left=600 | vellorplus: 0.Alpha=http://a/ 1.Beta=http://b/ 2.Gamma=http://c/";

// The same file as this release writes it.
std::string Compact() {
  // The text comes from the serializer at run time, so the rows built on it follow the layout
  // written now. Some of their patterns span that layout, such as a line break between "entries":[
  // and the first entry; if it changes, Replace() throws.
  return SerializeSettingsFile(SalvageSettingsFile(kIndented).document, "quillfern");
}

// Changes the first occurrence only and works on its own copy, so each row starts from the intact
// text. A pattern that isn't found throws; otherwise the row would quietly test an undamaged file.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at == std::string::npos) throw std::logic_error("no " + from + " in the file");
  return text.replace(at, from.size(), to);
}

// Keeps the bytes before the first occurrence of the given text and drops that text too. Cutting
// kIndented at "Gamma" leaves it ending in ["2. so the third favorite is begun but not complete,
// and the row expects only the first two.
std::string Cut(const std::string& text, const std::string& before) {
  const auto at = text.find(before);
  if (at == std::string::npos) throw std::logic_error("no " + before + " in the file");
  return text.substr(0, at);
}

// Flattens a document to one line for comparing: extras first, then the sections and their entries
// in stored order. Nothing is escaped, so keys and values holding blanks or " | " would make the
// result ambiguous. A document without extras or sections gives an empty string.
std::string Describe(const SettingsDocument& document) {
  std::string out;
  // The blank after each extra stays even when no section follows, which is why the text expected
  // by SectionsAnObject ends in one.
  for (const auto& extra : document.extras()) out += "+" + extra.key + "=" + extra.json + " ";
  for (std::size_t i = 0; i < document.sections().size(); ++i) {
    const auto& section = document.sections()[i];
    if (i > 0) out += " | ";
    out += section.name + ":";
    for (const auto& row : section.entries) out += " " + row.key + "=" + row.value;
  }
  return out;
}

// One row of the table: a file text and what both tests below expect of it.
struct Damage {
  // Becomes the last part of the test's name, so it must be unique among the rows and hold only
  // letters, digits and underscores.
  std::string name;
  // May hold any bytes, NUL included; a literal with a NUL inside needs its length given, as
  // NulInAValue does with 9, or the string would end at that byte.
  std::string text;
  // Also settles what the strict ParseSettingsFile() must do: refuse the text when true, accept it
  // when false.
  bool damaged;
  std::string read;  // Describe() of what was read
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Damage. Without it a failure would show the struct as a dump of raw bytes.
void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }

// Runs while GoogleTest registers the parameterized tests, outside any test body, so an exception
// from Replace() or Cut() surfaces before a row has run rather than as one failed row.
std::vector<Damage> Cases() {
  const std::string indented = kIndented;
  const std::string compact = Compact();
  // Damaged and incomplete are separate things: TruncatedAfterLastEntry ends right after ["k",
  // "v"], so every entry is still read, yet the file counts as damaged. Merging is no damage: in
  // RepeatedEntryKey the second 0.Alpha replaces the value but keeps the first one's place, and
  // 2.Gamma is gone only because its line was the one overwritten. In RepeatedSection "VELLOR"
  // matches "vellor" regardless of case, so k=v lands there and no section "other" remains.
  return {
      {"IndentedIntact", indented, false, kWhole},
      {"CompactIntact", compact, false, kWhole},
      {"Empty", "", true, ""},
      {"OnlyBlanks", " \n\n", true, ""},
      {"ByteOrderMark", "\xEF\xBB\xBF" + indented, false, kWhole},
      // Truncated: everything before the cut.
      {"TruncatedInEntry", Cut(indented, "Gamma"), true,
       "vellor: top=500 left=600 | vellorplus: 0.Alpha=http://a/ 1.Beta=http://b/"},
      {"TruncatedCompact", Cut(compact, "Beta"), true, "vellor: top=500 left=600 | vellorplus: 0.Alpha=http://a/"},
      {"TruncatedInHead", Cut(indented, "ation\""), true, ""},
      {"TruncatedAfterLastEntry", Cut(indented, "\n      ]\n    }\n  ]"), true, kWhole},
      // One bad byte.
      {"NotUtf8InAName", Replace(indented, "1.Beta", "1.B\xff" "ta"), true,
       kWithoutBeta},
      {"NotUtf8InAUrlCompact", Replace(compact, "http://b/", "http://\xc3/"), true,
       kWithoutBeta},
      {"QuoteLost", Replace(indented, "\"1.Beta\"", "\"1.Beta"), true,
       kWithoutBeta},
      {"CommaLost", Replace(compact, "http://a/\"],", "http://a/\"]"), true,
       "vellor: top=500 left=600 | vellorplus: 0.Alpha=http://a/ 1.Beta=http://b/ 2.Gamma=http://c/ | other: k=v"},
      {"StrayByteOpensALine", Replace(indented, "[\"left\"", "x[\"left\""), true,
       "vellor: top=500 | vellorplus: 0.Alpha=http://a/ 1.Beta=http://b/ 2.Gamma=http://c/ | other: k=v"},
      {"NulInAValue", Replace(compact, "http://c/", std::string("http://\0/", 9)), true,
       "vellor: top=500 left=600 | vellorplus: 0.Alpha=http://a/ 1.Beta=http://b/ | other: k=v"},
      {"NewlineInsideAString", Replace(indented, "1.Beta", "1.B\neta"), true,
       kWithoutBeta},
      {"BrokenFirstLine", Replace(compact, "\"format\":1", "\"format\":1?"), true, kWhole},
      {"BrokenSectionHead", Replace(compact, "{\"name\":\"vellorplus\"", "{\"name\":\"vellorplus\"?"), true,
       "vellor: top=500 left=600 | other: k=v"},
      {"BrokenSectionHeadIndented", Replace(indented, "\"name\": \"vellorplus\",", "\"name\": \"vellorplus\""),
       true, "vellor: top=500 left=600 | other: k=v"},
      {"LostSectionEnd", Replace(indented, "      ]\n    },\n    {\n      \"name\": \"other\"",
                                 "    {\n      \"name\": \"other\""),
       true, kWhole},
      {"TrailingBytes", indented + "}", true, kWhole},
      // One bad entry.
      {"EntryWithANumber", Replace(indented, "\"http://b/\"", "2"), true,
       kWithoutBeta},
      {"EntryOfThree", Replace(indented, "\"http://b/\"", "\"http://b/\", \"x\""), true,
       kWithoutBeta},
      {"EntryAnObject", Replace(indented, "[\"1.Beta\", \"http://b/\"]", "{\"1.Beta\": [\"http://b/\"]}"), true,
       kWithoutBeta},
      {"EmptyEntry", Replace(indented, "[\"1.Beta\", \"http://b/\"]", "[]"), true,
       kWithoutBeta},
      {"LoneSurrogate", Replace(indented, "1.Beta", "1.\\ud800Beta"), true,
       kWithoutBeta},
      {"SurrogatePair", Replace(indented, "1.Beta", "1.\\ud83d\\ude00"), false,
       "vellor: top=500 left=600 | vellorplus: 0.Alpha=http://a/ 1.\xf0\x9f\x98\x80=http://b/ 2.Gamma=http://c/ | "
       "other: k=v"},
      // Duplicate keys: entries and sections merge (the store's own rule), a
      // repeated top-level member is damage.
      {"RepeatedEntryKey", Replace(indented, "[\"2.Gamma\", \"http://c/\"]", "[\"0.Alpha\", \"http://z/\"]"), false,
       "vellor: top=500 left=600 | vellorplus: 0.Alpha=http://z/ 1.Beta=http://b/ | other: k=v"},
      {"RepeatedSection", Replace(indented, "\"name\": \"other\"", "\"name\": \"VELLOR\""), false,
       "vellor: top=500 left=600 k=v | vellorplus: 0.Alpha=http://a/ 1.Beta=http://b/ 2.Gamma=http://c/"},
      {"RepeatedFormat", Replace(indented, "\"format\": 1,", "\"format\": 1, \"format\": 1,"), true, kWhole},
      {"RepeatedSectionsMember",
       Replace(indented, "\"sections\": [", "\"sections\": [{\"name\": \"x\", \"entries\": [[\"a\", \"b\"]]}], \"sections\": ["),
       true, "x: a=b | " + std::string(kWhole)},
      {"RepeatedSectionName", Replace(indented, "\"name\": \"other\",", "\"name\": \"other\", \"name\": \"x\","), true,
       kWhole},
      // Unknown keys: at the top they are kept; inside a section they are not ours.
      {"UnknownTopLevelKey", Replace(indented, "\"format\": 1,", "\"format\": 1, \"theme\": {\"dark\" : [true, null, -1.5e3]},"),
       false, "+theme={\"dark\":[true,null,-1.5e3]} " + std::string(kWhole)},
      {"UnknownKeyAfterSections", Replace(indented, "  ]\n}", "  ],\n  \"zoom\": 2\n}"), false,
       "+zoom=2 " + std::string(kWhole)},
      {"UnknownKeyNotUtf8", Replace(indented, "\"format\": 1,", "\"format\": 1, \"t\": \"\xff\","), true, kWhole},
      {"UnknownKeyInASection", Replace(indented, "\"name\": \"other\",", "\"name\": \"other\", \"colour\": 3,"), true,
       kWhole},
      // Wrong types.
      {"SectionsAnObject", Replace(indented, "\"sections\": [", "\"sections\": {\"a\": 1}, \"x\": ["), true,
       "+x=[{\"name\":\"vellor\",\"entries\":[[\"top\",\"500\"],[\"left\",\"600\"]]},{\"name\":\"vellorplus\","
       "\"entries\":[[\"0.Alpha\",\"http://a/\"],[\"1.Beta\",\"http://b/\"],[\"2.Gamma\",\"http://c/\"]]},"
       "{\"name\":\"other\",\"entries\":[[\"k\",\"v\"]]}] "},
      {"EntriesAString", Replace(compact, "\"entries\":[\n[\"0.Alpha", "\"entries\":\"\",\"e\":[\n[\"0.Alpha"), true,
       "vellor: top=500 left=600 | other: k=v"},
      {"NameANumber", Replace(indented, "\"name\": \"other\"", "\"name\": 7"), true,
       kWithoutOther},
      {"NameNotUtf8", Replace(indented, "\"name\": \"other\"", "\"name\": \"\xc0\xaf\""), true,
       kWithoutOther},
      {"FormatAString", Replace(indented, "\"format\": 1", "\"format\": \"1\""), true, kWhole},
      {"FormatMissing", Replace(indented, "\"format\": 1,", ""), true, kWhole},
      {"ApplicationANumber", Replace(indented, "\"quillfern\"", "5"), true, kWhole},
      {"SectionAnArray", Replace(indented, "{\n      \"name\": \"other\",", "[\n      \"name\", \"other\","), true,
       kWithoutOther},
      {"NotAnObject", "[1, 2]", true, ""},
      // A newer release's file: nothing of it is taken for ours.
      {"NewerFormat", Replace(indented, "\"format\": 1", "\"format\": 2"), true, ""},
      {"FormatWithAFraction", Replace(indented, "\"format\": 1", "\"format\": 1.0"), true, ""},
  };
}

class Salvage : public ::testing::TestWithParam<Damage> {};

// Takes each row through salvage, serializing and the strict parser, so even the remains of a
// damaged file must give a text the strict parser accepts.
TEST_P(Salvage, ReadsWhatCanBeRead) {
  const Damage& c = GetParam();
  const SalvagedSettings salvaged = SalvageSettingsFile(c.text);
  EXPECT_EQ(salvaged.damaged, c.damaged);
  EXPECT_EQ(Describe(salvaged.document), c.read);
  // What was read writes out as a whole file that reads back the same.
  const std::string written = SerializeSettingsFile(salvaged.document, "quillfern");
  // The strict parser is used here because the salvaging one would also accept a flawed text and
  // hide a mistake in the serializer.
  const auto reread = ParseSettingsFile(written);
  // Has to stop the test, since the next line dereferences the result; the written text is shown
  // on failure.
  ASSERT_TRUE(reread) << written;
  // Compared with the row's text, extras included, so an unknown top-level key has to survive the
  // writing too.
  EXPECT_EQ(Describe(*reread), c.read);
  // Both readers must agree on what is whole. TrailingBytes yields all sections when salvaged, but
  // strict parsing has to refuse it.
  EXPECT_EQ(ParseSettingsFile(c.text).has_value(), !c.damaged);
}

// Reading one section must not hide damage elsewhere: in NameANumber only the section "other" is
// spoiled, yet asking for the favorites still has to report it.
TEST_P(Salvage, ReadingOneSectionChecksTheWholeFile) {
  const Damage& c = GetParam();
  // The spelling differs from the "vellorplus" in the files on purpose of the check: the name has
  // to match regardless of case.
  const SalvagedSettings one = SalvageSettingsSection(c.text, "VellorPlus");
  EXPECT_EQ(one.damaged, c.damaged);
  // The full salvage of the same text serves as the reference, so the rows need no separate
  // expectation for a single section.
  const SalvagedSettings all = SalvageSettingsFile(c.text);
  const auto* whole = all.document.FindSection("vellorplus");
  ASSERT_LE(one.document.sections().size(), 1u);
  // Null where the section could not be read at all, as in NewerFormat, Empty or
  // BrokenSectionHead; the single read must then come back without a section, not with an empty
  // one.
  if (!whole) {
    EXPECT_TRUE(one.document.sections().empty());
  } else {
    // Guards the index below, which would be out of range on an empty list.
    ASSERT_EQ(one.document.sections().size(), 1u);
    EXPECT_EQ(one.document.sections()[0].entries, whole->entries);
  }
  // Holds for rows with unknown top-level keys as well: UnknownTopLevelKey yields "theme" from the
  // full read but nothing here.
  EXPECT_TRUE(one.document.extras().empty());
}

// The lambda names each test after its row instead of its index, as in
// DamagedFiles/Salvage.ReadsWhatCanBeRead/QuoteLost, so rows can be added or moved without
// renaming the others.
INSTANTIATE_TEST_SUITE_P(DamagedFiles, Salvage, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Damage>& info) { return info.param.name; });

}  // namespace
}  // namespace vellor
