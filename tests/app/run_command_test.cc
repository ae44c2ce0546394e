#include "app/run_command.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace cfg {
namespace {

Setting plain(std::string name, std::string value) {
  return {std::move(name), std::move(value), false, ""};
}
Setting secret(std::string name, std::string value) {
  return {std::move(name), std::move(value), true, ""};
}

// Which value a name ends with: the setting's, unless --preserve-env keeps
// an inherited one; every inherited variable of the name goes when the
// setting wins, and the others keep their order.
TEST(CommandEnvironment, SettingsAndInheritedVariables) {
  struct Case {
    std::string name;
    std::vector<std::string> inherited;
    SettingList records;
    bool preserveEnv;
    std::vector<std::string> want;
    size_t settings, secrets;
  };
  const std::vector<Case> cases = {
      {"settings after the inherited ones",
       {"PATH=/bin", "TERM=xterm"},
       {plain("A", "1"), secret("B", "s")},
       false,
       {"PATH=/bin", "TERM=xterm", "A=1", "B=s"},
       2,
       1},
      {"a setting replaces its name",
       {"A=old", "PATH=/bin", "A=again"},
       {plain("A", "new")},
       false,
       {"PATH=/bin", "A=new"},
       1,
       0},
      {"preserved: the inherited value wins",
       {"A=old", "PATH=/bin"},
       {plain("A", "new"), secret("S", "s")},
       true,
       {"A=old", "PATH=/bin", "S=s"},
       1,
       1},
      {"preserved: an empty inherited value still wins",
       {"A="},
       {secret("A", "s")},
       true,
       {"A="},
       0,
       0},
      {"a name is compared whole",
       {"AB=1", "A_=2", "a=3"},
       {plain("A", "x")},
       false,
       {"AB=1", "A_=2", "a=3", "A=x"},
       1,
       0},
      {"an inherited entry without \"=\" counts as its name",
       {"A", "B"},
       {plain("A", "x")},
       false,
       {"B", "A=x"},
       1,
       0},
      {"values are taken as they are",
       {},
       {plain("Q", "a \"b\" 'c' $d `e` \\f"), plain("N", "l1\nl2\r\n"), plain("E", ""),
        plain("U", "h\xC3\xA9llo \xE2\x82\xAC")},
       false,
       {"Q=a \"b\" 'c' $d `e` \\f", "N=l1\nl2\r\n", "E=", "U=h\xC3\xA9llo \xE2\x82\xAC"},
       4,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandEnvironment env = commandEnvironment(c.inherited, c.records, c.preserveEnv);
    EXPECT_EQ(env.variables, c.want);
    EXPECT_EQ(env.settings, c.settings);
    EXPECT_EQ(env.secrets, c.secrets);
  }
}

using namespace std::string_literals;

TEST(CommandEnvironment, ValuesNoEnvironmentCarries) {
  // An entry of `maxEntry` bytes with its NUL goes in; one byte more fails
  // the whole exec, so it is skipped.
  constexpr size_t kMax = 9;  // "FIT=abcd" and its NUL
  SettingList records = {plain("A", "1"),         secret("S", "x\0y"s), plain("P", "\0"s),
                         secret("T", ""),         plain("FIT", "abcd"), plain("OVER", "abcd"),
                         secret("LONG", "abcdef")};
  size_t secrets = 4;
  std::string err;
  size_t dropped = dropWhatTheEnvironmentCannotCarry(records, secrets, kMax,
                                                     [&](std::string_view text) { err += text; });
  EXPECT_EQ(dropped, 4u);
  std::vector<std::string> kept;
  for (const Setting& s : records) kept.push_back(s.name);
  EXPECT_EQ(kept, (std::vector<std::string>{"A", "T", "FIT"}));
  EXPECT_EQ(secrets, 2u);
  EXPECT_EQ(err,
            "  \"S\" (skipped: an environment variable cannot hold a NUL byte)\n"
            "  \"P\" (skipped: an environment variable cannot hold a NUL byte)\n"
            "  \"OVER\" (skipped: NAME=value is 9 bytes, over the 8 one environment variable can "
            "hold)\n"
            "  \"LONG\" (skipped: NAME=value is 11 bytes, over the 8 one environment variable can "
            "hold)\n");
}

TEST(CommandEnvironment, NamesTheShellsActOnStayOut) {
  struct Case {
    std::string name;
    std::optional<std::string> reason;
  };
  const std::string acts = "a variable the shell or the program loader acts on";
  for (const Case& c : std::vector<Case>{
           {"BASH_ENV", acts},
           {"ENV", acts},
           {"LD_PRELOAD", acts},
           {"BASH_FUNC_f%%", acts},
           {"PATH", acts},
           {"K=V", "an environment variable name cannot hold \"=\""},
           // Ordinary settings, also those only a program reads.
           {"NODE_OPTIONS", std::nullopt},
           {"Path", std::nullopt},
           {"my-name", std::nullopt},
           {"HOME", std::nullopt},
       }) {
    EXPECT_EQ(commandNameSkipReason(plain(c.name, "v")), c.reason) << c.name;
  }
}

}  // namespace
}  // namespace cfg
