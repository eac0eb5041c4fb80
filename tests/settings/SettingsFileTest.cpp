/*
 * Puts the settings file's reader and writer through texts built in memory, with no file on disk.
 * ParseSettingsFile must give nullopt for malformed text, merge repeated sections and keys, and
 * come back from very large input. SerializeSettingsFile is then judged by reading its output
 * back, once with ParseSettingsFile and once with released::ReadSettingsFile, so a change to the
 * written form has to suit both readers.
 */
#include "settings/SettingsFile.h"

#include "ReleasedReader.h"

#include <gtest/gtest.h>


namespace vellor {
namespace {

// Pastes the sections text in unchecked, so a test can break just that part while the members
// around it stay valid.
std::string File(const std::string& sections) {
  return R"({"format": 1, "application": "quillfern", "sections": )" + sections + "}";
}

// Most entries spoil one detail of an otherwise good file, such as 1.0 or "1" where the integer 1
// belongs. The last entry adds a single char, "\0"[0]; adding the literal "\0" instead would
// append nothing, because a C string ends at its NUL.
TEST(ParseSettingsFile, RefusesAnythingButAWellFormedFile) {
  const std::vector<std::string> bad = {
      "",
      "{",
      "null",
      "[]",
      R"({"format": 1})",
      R"({"format": 2, "application": "q", "sections": []})",
      R"({"format": "1", "application": "q", "sections": []})",
      R"({"format": 1.0, "application": "q", "sections": []})",
      R"({"format": -1, "application": "q", "sections": []})",
      R"({"format": 1, "application": 5, "sections": []})",
      R"({"format": 1, "application": "q", "sections": {}})",
      // (An unknown member is kept now, not refused: see SalvageTest.)
      R"({"format": 1, "application": "q", "sections": [], "sections": []})",
      File(R"([{"name": "s"}])"),
      File(R"([{"name": 1, "entries": []}])"),
      File(R"([{"name": "s", "entries": [["k"]]}])"),
      File(R"([{"name": "s", "entries": [["k", "v", "w"]]}])"),
      File(R"([{"name": "s", "entries": [["k", 1]]}])"),
      File(R"([{"name": "s", "entries": [{"k": "v"}]}])"),
      File(R"([{"name": "s", "entries": [["k", "\ud800"]]}])"),  // lone surrogate
      File("[{\"name\": \"s\", \"entries\": [[\"k\", \"\xff\"]]}]"),  // raw invalid UTF-8
      File("[]") + " trailing",
      File("[]") + "\0"[0],
  };
  for (const std::string& text : bad) {
    EXPECT_EQ(ParseSettingsFile(text), std::nullopt) << text;
  }
  // The control: the bare wrapper is accepted, so the refusals above come from the damage and not
  // from File.
  EXPECT_TRUE(ParseSettingsFile(File("[]")));
}

TEST(ParseSettingsFile, MergesRepeatedSectionsAndKeys) {
  auto document = ParseSettingsFile(File(R"([
      {"name": "Vellor", "entries": [["a", "1"], ["b", "2"], ["a", "3"]]},
      {"name": "other", "entries": []},
      {"name": "VELLOR", "entries": [["c", "4"], ["b", "5"]]}])"));
  ASSERT_TRUE(document);
  ASSERT_EQ(document->sections().size(), 2u);
  EXPECT_EQ(document->sections()[0].name, "Vellor");
  // A repeated key keeps its first position and takes the last value: a goes from 1 to 3 but stays
  // first. VELLOR folds into Vellor despite its case, turning b from 2 into 5 and appending c.
  EXPECT_EQ(document->sections()[0].entries, (FavoritesTable{{"a", "3"}, {"b", "5"}, {"c", "4"}}));
  EXPECT_EQ(document->sections()[1].name, "other");
}

struct HostileInput {
  // Becomes the end of the test's name, where googletest accepts only letters, digits and
  // underscores.
  const char* name;
  // A function, so the megabyte texts are built when the test runs and not when it is registered.
  std::string (*text)();
  std::size_t merged_rows;  // rows of the one section read, 0: not a file that reads
};

// One section written 20000 times, a row each time.
std::string ManyRepeats() {
  std::string repeats;
  for (int i = 0; i < 20000; ++i) {
    if (i) repeats += ",";
    // For i = 7 this adds {"name": "s", "entries": [["k7", "v"]]}. The keys must differ, or the
    // merge would leave fewer than 20000 rows.
    repeats += R"({"name": "s", "entries": [["k)" + std::to_string(i) + R"(", "v"]]})";
  }
  return File("[" + repeats + "]");
}

class HostileInputs : public testing::TestWithParam<HostileInput> {};

// Each must simply return (no deep recursion, no quadratic merging): a hang
// ends the test at its timeout.
TEST_P(HostileInputs, EndQuickly) {
  const std::string text = GetParam().text();
  auto read = ParseSettingsFile(text);
  // For these inputs, having returned is the whole check.
  if (GetParam().merged_rows == 0) return;
  ASSERT_TRUE(read);
  EXPECT_EQ(read->sections().at(0).entries.size(), GetParam().merged_rows);
}

INSTANTIATE_TEST_SUITE_P(
    ParseSettingsFile, HostileInputs,
    testing::Values(HostileInput{"DeepArrays", [] { return std::string(1 << 20, '['); }, 0},
                    HostileInput{"DeepObjects", [] { return std::string(1 << 20, '{'); }, 0},
                    HostileInput{"Quotes", [] { return "[" + std::string(1 << 20, '"'); }, 0},
                    HostileInput{"OneSectionRepeated", ManyRepeats, 20000}),
    [](const testing::TestParamInfo<HostileInput>& info) { return info.param.name; });

TEST(SerializeSettingsFile, ParsesBackUnchanged) {
  SettingsDocument document;
  // The length 3 keeps the NUL and the newline; without it the key would be just k.
  document.Write("Vellor", std::string("k\0\n", 3), "\"v\"\\");
  document.Write("favorites", "", "日本語 😀");
  // Joins the Vellor section written first, which is why two sections are expected below and not
  // three.
  document.Write("vellor", "top", "");
  auto parsed = ParseSettingsFile(SerializeSettingsFile(document, "quillfern"));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->sections().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(parsed->sections()[i].name, document.sections()[i].name);
    EXPECT_EQ(parsed->sections()[i].entries, document.sections()[i].entries);
  }
  EXPECT_TRUE(ParseSettingsFile(SerializeSettingsFile(SettingsDocument{}, "q")));
}

}  // namespace
}  // namespace vellor

namespace vellor {
namespace {

TEST(SerializeSettingsFile, TheFirstReleaseReadsWhatIsWrittenNow) {
  SettingsDocument document;
  const std::vector<std::string> texts = {"", "plain", "\"quoted\" \\ /", "two\nlines\r\n\t\x01\x1f\x7f",
                                          std::string("a\0b", 3), "日本語 😀 \u00e9 e\u0301"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The text goes into key and value alike, so escaping is tested in both. Even indexes land in
    // vellorplus and odd ones in vellor; the first key is "0." because its text is empty.
    document.Write(i % 2 ? "vellor" : "vellorplus", std::to_string(i) + "." + texts[i], texts[i]);
  }
  document.Write("empty", "k", "v");
  // Removing a section between two writes checks that the file holds just what sections() still
  // lists, with later following on.
  document.DeleteSection("empty");
  document.Write("later", "k", "v");
  // The second document is empty, so a file without sections must be readable too.
  for (const SettingsDocument& d : {document, SettingsDocument{}}) {
    const std::string written = SerializeSettingsFile(d, "quillfern");
    SCOPED_TRACE(written);
    const auto read = released::ReadSettingsFile(written);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), d.sections().size());
    for (std::size_t i = 0; i < read->size(); ++i) {
      EXPECT_EQ((*read)[i].name, d.sections()[i].name);
      // The counts must agree before the loop below indexes both sides by j.
      ASSERT_EQ((*read)[i].entries.size(), d.sections()[i].entries.size());
      for (std::size_t j = 0; j < (*read)[i].entries.size(); ++j) {
        EXPECT_EQ((*read)[i].entries[j].first, d.sections()[i].entries[j].key);
        EXPECT_EQ((*read)[i].entries[j].second, d.sections()[i].entries[j].value);
      }
    }
  }
  // And this release reads what that one wrote (indented, spaced).
  const auto old = ParseSettingsFile(
      "{\n  \"format\": 1,\n  \"application\": \"quillfern\",\n  \"sections\": [\n    {\n      \"name\": \"vellor\",\n"
      "      \"entries\": [\n        [\"top\", \"5\"]\n      ]\n    }\n  ]\n}\n");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->sections().at(0).entries, (FavoritesTable{{"top", "5"}}));
}

}  // namespace
}  // namespace vellor
