// What the program's arguments open: the address box's rules, plus local
// paths against the working folder.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "shell/rules/CommandLine.h"

namespace vellor {
namespace {

// In each row one of uri and error is empty: an argument either opens or is refused with a
// message. name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
struct Row {
  const char* name;
  std::string argument;
  std::string uri;    // expected; empty when refused
  std::string error;  // a part of the expected error line
};

class CommandLineTest : public ::testing::TestWithParam<Row> {};

// Stands in for the file system, so the test touches no real files. The keys are full paths, so a
// relative argument is found only after it was joined to the working folder. "./missing.html" is
// not listed and opens all the same, because its form already says that it is a path.
const std::set<std::string> kExisting = {"/data/site/index.html", "/data/site/sub",
                                         "/home/u/notes.html", "/data/site/example.com"};

TEST_P(CommandLineTest, OpensOrRefuses) {
  const Row& row = GetParam();
  const auto out = CommandLineAddresses({row.argument}, "/data/site", "/home/u",
                                        [](const std::string& p) { return kExisting.count(p) > 0; });
  // ASSERT stops the test here, since out[0] below would be out of range on an empty result.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].argument, row.argument);
  EXPECT_EQ(out[0].uri, row.uri);
  if (row.error.empty()) {
    EXPECT_EQ(out[0].error, "");
  } else {
    // rfind() with position 0 can match only at the very start, so this is a test for the prefix.
    EXPECT_EQ(out[0].error.rfind("Vellor+: ", 0), 0u) << out[0].error;
    EXPECT_NE(out[0].error.find(row.error), std::string::npos) << out[0].error;
    // The message has to stay on one line.
    EXPECT_EQ(out[0].error.find('\n'), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        Row{"Address", "https://example.org/a?b=1", "https://example.org/a?b=1", ""},
        Row{"HostGetsHttp", "example.org", "http://example.org", ""},
        Row{"Loopback", "127.0.0.1:8080/x", "http://127.0.0.1:8080/x", ""},
        Row{"WordsAreSearched", "東京 天気",
            "https://duckduckgo.com/?q=%E6%9D%B1%E4%BA%AC%20%E5%A4%A9%E6%B0%97&kl=jp-jp", ""},
        Row{"ExistingRelativeFile", "index.html", "file:///data/site/index.html", ""},
        Row{"ExistingFolder", "sub", "file:///data/site/sub", ""},
        // A file of that name here is what the user means.
        Row{"ExistingFileShadowsHost", "example.com", "file:///data/site/example.com", ""},
        Row{"DotSlash", "./missing.html", "file:///data/site/missing.html", ""},
        Row{"ParentFolder", "../other/a.html", "file:///data/other/a.html", ""},
        Row{"Absolute", "/tmp/a b.html", "file:///tmp/a%20b.html", ""},
        Row{"Home", "~/notes.html", "file:///home/u/notes.html", ""},
        Row{"FileUri", "file:///etc/hosts", "file:///etc/hosts", ""},
        Row{"Javascript", "javascript:alert(1)", "", "javascript:"},
        Row{"JavascriptAnyCase", " JavaScript:alert(1)", "", "javascript:"},
        Row{"UnknownOption", "--frobnicate", "", "no such option"},
        Row{"Empty", "", "", "empty argument"},
        Row{"ControlCharactersNotEchoed", "-\x1b[31mred", "", "no such option"},
        Row{"TooLong", std::string(3 * 1024 * 1024, 'a') + ".com", "", "too long"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, KeepsOrderAndOpensTheRestAfterARefusal) {
  // The lookup finds no file, so each result follows from the form of the argument alone.
  const auto out = CommandLineAddresses({"a.example", "javascript:x", "--", "-dash.html", "b.example"},
                                        "/w", "/h", [](const std::string&) { return false; });
  // Five arguments give four results: "--" is used up as a marker and leaves no entry. Later
  // results therefore move up by one against the arguments.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].uri, "http://a.example");
  // A refused argument keeps its place in the list, with an empty uri and an error.
  EXPECT_EQ(out[1].uri, "");
  EXPECT_NE(out[1].error, "");
  // After "--" a leading dash is part of a name.
  EXPECT_EQ(out[2].error, "");
  EXPECT_EQ(out[3].uri, "http://b.example");
}

TEST(CommandLine, NoEscapeSequenceReachesTheTerminal) {
  // The bytes form a sequence that sets a terminal's window title. The leading dash gets the
  // argument refused as an option, so there is an error line to look into.
  const auto out = CommandLineAddresses({"-\x1b]0;title\x07"}, "/w", "/h",
                                        [](const std::string&) { return false; });
  ASSERT_EQ(out.size(), 1u);
  // Without the escape byte a terminal shows the rest as plain text.
  EXPECT_EQ(out[0].error.find('\x1b'), std::string::npos);
  EXPECT_EQ(out[0].error.find('\x07'), std::string::npos);
}

}  // namespace
}  // namespace vellor
