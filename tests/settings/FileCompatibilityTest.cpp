// Files as the earlier releases of the store wrote them (written-earlier/):
// read now, they give the same settings, and the same settings are written
// to the same bytes, through the file format and through the store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "FileCompatibility.h"
#include "Folders.h"
#include "settings/FileSettingsStore.h"

namespace fs = std::filesystem;

namespace vellor {
namespace compatibility {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of Case.
// It makes failure messages show the name of the case instead of raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
}  // namespace compatibility

namespace {

using compatibility::Case;

// A file that cannot be opened is reported as a failure, but the test goes on with an empty
// string.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares in order, so the same sections in another sequence count as different. The sizes are
// compared first because the loop uses one index for both lists.
testing::AssertionResult Same(const SettingsDocument& read, const SettingsDocument& expected) {
  if (read.sections().size() != expected.sections().size())
    return testing::AssertionFailure() << read.sections().size() << " sections, expected "
                                       << expected.sections().size();
  for (std::size_t i = 0; i < read.sections().size(); ++i) {
    const auto& a = read.sections()[i];
    const auto& b = expected.sections()[i];
    if (a.name != b.name || a.folded != b.folded)
      return testing::AssertionFailure() << "section " << i << " is named " << a.name;
    if (a.entries != b.entries) return testing::AssertionFailure() << "the rows of " << b.name << " differ";
  }
  if (read.extras() != expected.extras()) return testing::AssertionFailure() << "the unknown members differ";
  return testing::AssertionSuccess();
}

class WrittenEarlier : public testing::TestWithParam<Case> {
 protected:
  // The folder comes from a macro that has to be defined when this is compiled; the case name
  // picks the file.
  std::string Earlier() const {
    return ReadBytes(fs::path(VELLOR_WRITTEN_EARLIER) / (std::string(GetParam().name) + ".json"));
  }
};

TEST_P(WrittenEarlier, TheSameSettingsAreWrittenToTheSameBytes) {
  EXPECT_EQ(SerializeSettingsFile(GetParam().content(), "quillfern"), Earlier());
}

// Reading the whole file and reading a single section must agree, and neither may call the file
// damaged.
TEST_P(WrittenEarlier, ReadsAsTheSameSettingsWholeAndBySection) {
  const SettingsDocument expected = GetParam().content();
  const std::string earlier = Earlier();
  const SalvagedSettings read = SalvageSettingsFile(earlier);
  EXPECT_FALSE(read.damaged);
  EXPECT_TRUE(Same(read.document, expected));
  for (const auto& section : expected.sections()) {
    const SalvagedSettings one = SalvageSettingsSection(earlier, section.name);
    EXPECT_FALSE(one.damaged);
    ASSERT_EQ(one.document.sections().size(), 1u) << section.name;
    EXPECT_EQ(one.document.sections()[0].entries, section.entries) << section.name;
  }
}

// A change that is taken back leaves the file as the earlier release wrote
// it, still private to the user.
TEST_P(WrittenEarlier, TheStoreReadsItAndWritesItBackByteForByte) {
  const SettingsDocument expected = GetParam().content();
  const std::string earlier = Earlier();
  FileSettingsStore store(test::FreshFolder());
  const fs::path file = store.ApplicationFolder("quillfern") / "settings.json";
  // Creates the folder and the file through the store. The earlier bytes then replace the content
  // in place, which keeps the permissions the store gave the file.
  store.WriteSetting("quillfern", "probe", "k", "v");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << earlier;
  }
  for (const auto& section : expected.sections()) {
    // The capital letter is deliberate: the name must still lead to the folder made for quillfern.
    auto rows = store.ReadSection("Quillfern", section.name);
    // The store reports a section without rows as no table at all.
    if (section.entries.empty()) {
      EXPECT_EQ(rows, std::nullopt) << section.name;
    } else {
      EXPECT_EQ(rows, section.entries) << section.name;
    }
  }
  // Two real changes make the store read, merge and write the file again. No case has a section
  // named probe, so deleting it must restore the earlier bytes, including unknown members and the
  // order of rows.
  store.WriteSetting("quillfern", "probe", "k", "v");
  store.DeleteSection("quillfern", "probe");
  EXPECT_EQ(ReadBytes(file), earlier);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Reading and rewriting an intact file gives the user no message.
  EXPECT_EQ(store.TakeNotice(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Files, WrittenEarlier, testing::ValuesIn(compatibility::Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace vellor
