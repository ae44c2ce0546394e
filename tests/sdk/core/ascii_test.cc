#include "core/ascii.h"

#include <gtest/gtest.h>

namespace cfg {
namespace {

TEST(Ascii, FoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {"Content-Type", "content-type", true},
      {"AzureCloud", "AZURECLOUD", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"@[`{", "`{@[", false},          // the bytes around the letters do not fold
      {"\xC3\x84", "\xC3\xA4", false},  // nor do letters beyond ASCII
  };
  for (const Case& c : cases) EXPECT_EQ(equalsIgnoreCase(c.a, c.b), c.same) << c.a << " " << c.b;
  EXPECT_EQ(asciiLower("Name-\xC3\x84Z"), "name-\xC3\x84z");
}

TEST(Ascii, EndsWithIgnoringCase) {
  EXPECT_TRUE(endsWithIgnoreCase("store.AZCONFIG.io", ".azconfig.io"));
  EXPECT_TRUE(endsWithIgnoreCase(".azconfig.io", ".AZCONFIG.IO"));
  EXPECT_FALSE(endsWithIgnoreCase("azconfig.io", ".azconfig.io"));
  EXPECT_FALSE(endsWithIgnoreCase("x.azconfig.io.evil", ".azconfig.io"));
}

TEST(Ascii, TrimsTheCallersBlanks) {
  struct Case {
    std::string_view in, blanks, both, start, end;
  } cases[] = {
      {" \ta b\t ", " \t", "a b", "a b\t ", " \ta b"},
      {" \ta b\t ", " ", "\ta b\t", "\ta b\t ", " \ta b\t"},
      {"   ", " ", "", "", ""},
      {"", " ", "", "", ""},
      {"x", "", "x", "x", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.in, c.blanks), c.both) << c.in;
    EXPECT_EQ(trimStart(c.in, c.blanks), c.start) << c.in;
    EXPECT_EQ(trimEnd(c.in, c.blanks), c.end) << c.in;
  }
}

TEST(Ascii, SplitKeepsEmptyPieces) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split("a/b", '/'), (Pieces{"a", "b"}));
  EXPECT_EQ(split("/a//b/", '/'), (Pieces{"", "a", "", "b", ""}));
  EXPECT_EQ(split("", '/'), (Pieces{""}));
}

}  // namespace
}  // namespace cfg
