#include "project/toml_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/project_file.h"

namespace cfg {
namespace {

TEST(TomlGuard, RefusesCharactersBeyondAsciiOnlyWhereTheParserTestsForWhitespace) {
  struct Case {
    std::string text;
    std::optional<SourcePosition> at;
  };
  const std::vector<Case> cases = {
      // Where TOML allows them: strings of every kind, comments.
      {"a = \"é\"\nb = 'é'\n# é\nc = \"\"\"\né\n\"\"\"\nd = '''é'''\n", std::nullopt},
      {"a = \"\\\"é\" # é\n", std::nullopt},
      {"a = \"\"\"x\"\"\"\"\nb = \"é\"\n", std::nullopt},  // four quotes: one is content
      {"a = \"\"\"x\"\"\"\" é\n", SourcePosition{1, 14}},
      {"a = '''x''''\nb = \"é\"\n", std::nullopt},
      {"a = \"\"\"x\\n é\"\"\"\n", std::nullopt},  // an escape, not a line ending
      // Where it does not: keys, after values, in headers.
      {"é = 1\n", SourcePosition{1, 1}},
      {"a = 1 é\n", SourcePosition{1, 7}},
      {"a = \"é\" é\n", SourcePosition{1, 9}},  // columns count characters
      {"[target.é]\n", SourcePosition{1, 9}},
      {"# é\nx = \"a\nb é\n", SourcePosition{3, 3}},  // a string ends at its line
      // First after a line-ending backslash, where the parser trims.
      {"a = \"\"\"x\\\n   é\"\"\"\n", SourcePosition{2, 4}},
      {"a = \"\"\"x\\  \n\n\té\"\"\"\n", SourcePosition{3, 2}},
      {"a = \"\"\"x\\\n  y é\"\"\"\n", std::nullopt},
      {"a = \"\"\"x\\é\"\"\"\n", SourcePosition{1, 10}},  // an escape the parser tests
      // A quote where no string may start opens none: the parser reads on.
      {"a = { b = 2p'''x'''é }\n", SourcePosition{1, 20}},
      {"a = 1\"é\"\n", SourcePosition{1, 7}},
      {"a.\"é\" = 1\nb = [\n  # c\n  \"é\", 'é',\n]\n", std::nullopt},
      {"[\"é\".'é']\nx = { \"é\" = \"é\" }\n", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<SourcePosition> at = unsafeForTheParser(c.text);
    ASSERT_EQ(at.has_value(), c.at.has_value()) << c.text;
    if (!at) continue;
    EXPECT_EQ(at->line, c.at->line) << c.text;
    EXPECT_EQ(at->column, c.at->column) << c.text;
  }
}

TEST(TomlGuard, TheReaderReportsItAsAFaultOfTheFile) {
  Result<Project> read = readProject("[target.api]\napp = \"a\" \xcd\x98\n", "cfgpull.toml");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(),
            "2:11: unexpected character: beyond ASCII, only strings and comments may hold one");
}

}  // namespace
}  // namespace cfg
