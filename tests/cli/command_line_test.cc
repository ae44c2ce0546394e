/*
 * Checks acceptCommandLine, which turns an argument vector plus version and build strings into a
 * CommandLine, writing through an Output pair of sinks. Each test feeds argument lists, captures
 * every write per stream with Captured, and compares the returned exitStatus and fields. A nullopt
 * status means the run goes ahead with the parsed values, and 0 means help or version was printed.
 * A status of 1 means app or rg is missing or empty, and 2 means a malformed command line whose
 * message line is followed by a usage text. The help and usage strings come from usageText,
 * helpText and usageAfterFault, so the tests check which text is written and when, not its
 * wording.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/usage.h"

namespace cfg {
namespace {

// Every write, as made, per stream.
struct Captured {
  std::vector<std::string> out;
  std::vector<std::string> err;
  // Each sink appends one element per call, so tests check both the text and how many separate
  // writes were made.
  Output output() {
    return Output{[this](std::string_view s) { out.emplace_back(s); },
                  [this](std::string_view s) { err.emplace_back(s); }};
  }
};

// The app, rg, output path and raw flag that a run-ahead case expects after parsing.
struct Run {
  std::string app, rg, o;
  bool raw;
};

struct Case {
  std::vector<std::string> args;
  std::optional<int> status;  // nullopt: the run goes ahead with `run`
  std::string message;        // the line before the help text, for status 2
  Run run;                    // when the run goes ahead
};

const std::string kHelp = "<help>";

// Builds a failure label such as "[--app] [ ] " so that empty and blank arguments stay visible in
// messages.
std::string labelOf(const std::vector<std::string>& args) {
  std::string label;
  for (const auto& a : args) label += "[" + a + "] ";
  return label;
}  // stands for the whole help text

TEST(AcceptCommandLine, ArgumentVectors) {
  // As the cases show, one or two dashes name the same flag, and "=" or the next argument gives a
  // value. A value flag takes the next argument even if it starts with a dash, and the last
  // occurrence wins. Parsing stops at the first non-flag argument ("extra", "-" or "--"), so flags
  // after it are ignored. Booleans alone mean true; after "=" only some spellings pass, e.g. "T",
  // "0", "TRUE", "f", "False" and "1", and a sequence ending in "f" gives false.
  const std::vector<Case> cases = {
      // Runs, with the values handed on.
      {{"--app", "my-api", "--rg", "my-rg"}, std::nullopt, "", {"my-api", "my-rg", ".env", false}},
      {{"-app", "a", "-rg=r", "-o=out.env", "-raw"}, std::nullopt, "", {"a", "r", "out.env", true}},
      {{"--app", " ", "--rg", "my-rg"}, std::nullopt, "", {" ", "my-rg", ".env", false}},
      {{"--version=false", "--app", "a", "--rg", "r"}, std::nullopt, "", {"a", "r", ".env", false}},
      {{"-o", "a.env", "-o", "b.env", "--app", "a", "--app=b", "--rg", "r"},
       std::nullopt,
       "",
       {"b", "r", "b.env", false}},
      {{"--app", "a", "--rg", "r", "extra", "--raw"}, std::nullopt, "", {"a", "r", ".env", false}},
      {{"--app", "a", "--rg", "r", "-", "--raw"}, std::nullopt, "", {"a", "r", ".env", false}},
      {{"--app=a=b=", "--rg", "-x", "-o", ""}, std::nullopt, "", {"a=b=", "-x", "", false}},
      {{"--app", "--", "--rg", "--app"}, std::nullopt, "", {"--", "--app", ".env", false}},
      {{"--raw=T", "--raw=0", "--raw=TRUE", "--raw=f", "--app", "a", "--rg", "r"},
       std::nullopt,
       "",
       {"a", "r", ".env", false}},
      {{"--raw=False", "--raw=1", "--app", "a", "--rg", "r"},
       std::nullopt,
       "",
       {"a", "r", ".env", true}},

      // Version: before app and rg are looked at; nothing on standard error.
      {{"--version"}, 0, "", {}},
      {{"-version=t", "--app", "a"}, 0, "", {}},

      // Help requests, with or without a value; a later fault is never reached.
      {{"-h"}, 0, "", {}},
      {{"--help"}, 0, "", {}},
      {{"-help=yes"}, 0, "", {}},
      {{"--h", "--bogus"}, 0, "", {}},
      {{"--app", "a", "--rg", "r", "--version", "-h"}, 0, "", {}},

      // A missing or empty app or rg: the help text alone, status 1.
      {{}, 1, "", {}},
      {{"--app", "my-api"}, 1, "", {}},
      {{"--app=", "--rg", "r"}, 1, "", {}},
      {{"--app", "", "--rg", "r"}, 1, "", {}},
      {{"--app", "--rg", "my-rg"}, 1, "", {}},                     // app is "--rg"
      {{"--raw", "false", "--app", "a", "--rg", "r"}, 1, "", {}},  // "false" ends parsing
      {{"--app", "a", "--", "--rg", "r"}, 1, "", {}},
      {{"a", "--app", "a", "--rg", "r"}, 1, "", {}},

      // Malformed: the message line, then the help text, status 2.
      {{"--version", "--bogus"}, 2, "flag provided but not defined: -bogus", {}},
      {{"-App", "my-api"}, 2, "flag provided but not defined: -App", {}},
      {{"--bogus", "--help"}, 2, "flag provided but not defined: -bogus", {}},
      {{"--x=1"}, 2, "flag provided but not defined: -x", {}},
      {{"--app"}, 2, "flag needs an argument: -app", {}},
      {{"--rg", "r", "-o"}, 2, "flag needs an argument: -o", {}},
      {{"---app", "my-api"}, 2, "bad flag syntax: ---app", {}},
      {{"-=x"}, 2, "bad flag syntax: -=x", {}},
      {{"--=x"}, 2, "bad flag syntax: --=x", {}},
      {{"--raw=yes"}, 2, "invalid boolean value \"yes\" for -raw: parse error", {}},
      {{"--raw="}, 2, "invalid boolean value \"\" for -raw: parse error", {}},
      {{"-version=tRUE"}, 2, "invalid boolean value \"tRUE\" for -version: parse error", {}},
      {{"--raw=a\"b\\\t\x01\xFF"},
       2,
       "invalid boolean value \"a\\\"b\\\\\\t\\x01\\xff\" for -raw: parse error",
       {}},
  };

  for (const Case& c : cases) {
    std::string label = labelOf(c.args);
    Captured cap;
    // The version and build strings surface only in the version line.
    CommandLine cl = acceptCommandLine(c.args, "1.0.2", "11", cap.output());
    EXPECT_EQ(cl.exitStatus, c.status) << label;

    // Only cases whose first argument is a version flag expect the version line. The status-0 case
    // with --version before -h starts with "--app" and expects the help text instead, so help
    // outranks an earlier version flag.
    bool version =
        c.status == 0 && !c.args.empty() && (c.args[0].find("version") != std::string::npos);
    // The version line is "cfgpull VERSION+BUILD", here "cfgpull 1.0.2+11".
    EXPECT_EQ(cap.out,
              version ? std::vector<std::string>{"cfgpull 1.0.2+11\n"} : std::vector<std::string>{})
        << label;

    std::vector<std::string> wantErr;
    // Status 2 writes its message as a separate first line; status 1 and help requests write only
    // the help text, and a version request writes nothing on standard error.
    if (c.status == 2) wantErr.push_back(c.message + "\n");
    if (c.status && !version) wantErr.emplace_back(usageText());
    EXPECT_EQ(cap.err, wantErr) << label;

    // Parsed values are only checked when exitStatus is nullopt.
    if (!c.status) {
      EXPECT_EQ(cl.app, c.run.app) << label;
      EXPECT_EQ(cl.rg, c.run.rg) << label;
      EXPECT_EQ(cl.o, c.run.o) << label;
      EXPECT_EQ(cl.raw, c.run.raw) << label;
    }
  }
}

TEST(AcceptCommandLine, SlotConnectionStringsAndFormat) {
  struct Extra {
    std::vector<std::string> args;
    std::string slot;
    bool connectionStrings;
    std::string format;
  };
  // The defaults are no slot, no connection strings and dotenv. The last --format wins, "--slot
  // --format" takes "--format" as the slot's value, and "-o -" is an accepted value.
  const std::vector<Extra> runs = {
      {{}, "", false, "dotenv"},
      {{"--slot", "staging", "--connection-strings", "--format", "json"}, "staging", true, "json"},
      {{"-slot=", "-connection-strings=false", "-format=shell", "-format=dotenv"},
       "",
       false,
       "dotenv"},
      {{"--slot", "--format", "--format=shell", "-o", "-"}, "--format", false, "shell"},
  };
  for (const Extra& r : runs) {
    std::vector<std::string> args = {"--app", "a", "--rg", "r"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    Captured cap;
    CommandLine cl = acceptCommandLine(args, "1.0.2", "11", cap.output());
    // The argument count is enough to tell the four runs apart.
    ASSERT_EQ(cl.exitStatus, std::nullopt) << args.size();
    EXPECT_EQ(cl.slot, r.slot);
    EXPECT_EQ(cl.connectionStrings, r.connectionStrings);
    EXPECT_EQ(cl.format, r.format);
    EXPECT_TRUE(cap.err.empty());
  }

  // Refused values: the parser's message, the help text, status 2; the
  // first fault from the left is the one reported.
  const std::vector<std::pair<std::vector<std::string>, std::string>> faults = {
      {{"--format", "yaml"},
       "invalid value \"yaml\" for flag -format: must be dotenv, json, shell or local-settings"},
      {{"--format="},
       "invalid value \"\" for flag -format: must be dotenv, json, shell or local-settings"},
      {{"-format", "JSON"},
       "invalid value \"JSON\" for flag -format: must be dotenv, json, shell or local-settings"},
      {{"--format=a\nb", "--bogus"},
       "invalid value \"a\\nb\" for flag -format: must be dotenv, json, shell or local-settings"},
      {{"--bogus", "--format", "yaml"}, "flag provided but not defined: -bogus"},
      {{"--app", "a", "--format"}, "flag needs an argument: -format"},
      {{"--connection-strings=yes"},
       "invalid boolean value \"yes\" for -connection-strings: parse error"},
      {{"--connection_strings"}, "flag provided but not defined: -connection_strings"},
  };
  // Format names match case-sensitively, and a refused value is echoed with escapes, e.g. a
  // newline shown as \n. Each fault writes exactly the message line, then the usage text, and
  // nothing on standard output.
  for (const auto& [args, message] : faults) {
    Captured cap;
    CommandLine cl = acceptCommandLine(args, "1.0.2", "11", cap.output());
    EXPECT_EQ(cl.exitStatus, 2) << message;
    EXPECT_EQ(cap.err, (std::vector<std::string>{message + "\n", std::string(usageText())}));
    EXPECT_TRUE(cap.out.empty());
  }
  // A help request to the left still wins.
  Captured cap;
  EXPECT_EQ(acceptCommandLine({"-h", "--format", "yaml"}, "1.0.2", "11", cap.output()).exitStatus,
            0);
}

// --cloud takes a known cloud's name in any letter case, kept as given for
// the run to look up; anything else is a usage error that lists the names.
TEST(AcceptCommandLine, CloudNamesAKnownCloud) {
  // Accepted names keep the letter case as typed, and the last --cloud wins; with no --cloud the
  // field stays empty.
  const std::vector<std::pair<std::vector<std::string>, std::string>> accepted = {
      {{}, ""},
      {{"--cloud", "AzureChinaCloud"}, "AzureChinaCloud"},
      {{"-cloud=azureusgovernment"}, "azureusgovernment"},
      {{"--cloud", "AzureChinaCloud", "--cloud=AzureCloud"}, "AzureCloud"},
  };
  for (const auto& [extra, cloud] : accepted) {
    std::vector<std::string> args = {"--app", "a", "--rg", "r"};
    args.insert(args.end(), extra.begin(), extra.end());
    Captured cap;
    CommandLine cl = acceptCommandLine(args, "1.0.2", "11", cap.output());
    ASSERT_EQ(cl.exitStatus, std::nullopt) << cloud;
    EXPECT_EQ(cl.cloud, cloud);
    EXPECT_TRUE(cap.err.empty());
  }

  // Appended to every refused-value message for --cloud; leading spaces are not trimmed, so "
  // AzureCloud" is refused.
  const std::string names = "must be AzureCloud, AzureChinaCloud or AzureUSGovernment";
  const std::vector<std::pair<std::vector<std::string>, std::string>> faults = {
      {{"--cloud", "AzureGermanCloud"}, "invalid value \"AzureGermanCloud\" for flag -cloud: "},
      {{"--cloud="}, "invalid value \"\" for flag -cloud: "},
      {{"--cloud", " AzureCloud"}, "invalid value \" AzureCloud\" for flag -cloud: "},
      {{"--app", "a", "--cloud"}, ""},
  };
  for (const auto& [args, message] : faults) {
    Captured cap;
    CommandLine cl = acceptCommandLine(args, "1.0.2", "11", cap.output());
    // An empty expected message marks the missing-argument case, whose message lists no cloud
    // names.
    std::string want = message.empty() ? "flag needs an argument: -cloud" : message + names;
    EXPECT_EQ(cl.exitStatus, 2) << want;
    EXPECT_EQ(cap.err, (std::vector<std::string>{want + "\n", std::string(usageText())}));
  }
}

// --verbose and --strict follow the boolean rules: alone they mean true,
// a value only after "=", and the next argument is never theirs.
TEST(AcceptCommandLine, VerboseAndStrictAreBooleanFlags) {
  struct BoolCase {
    std::vector<std::string> args;
    std::optional<int> status;
    bool verbose, strict;
    std::string message;
  };
  // "--strict --strict=F" ends false because the last value wins. "--strict true" gives status 1
  // because "true" is a non-flag argument that stops parsing before --app and --rg are read.
  const std::vector<BoolCase> cases = {
      {{"--app", "a", "--rg", "r"}, std::nullopt, false, false, ""},
      {{"--verbose", "-strict", "--app", "a", "--rg", "r"}, std::nullopt, true, true, ""},
      {{"-verbose=1", "--strict=false", "--app", "a", "--rg", "r", "--strict"},
       std::nullopt,
       true,
       true,
       ""},
      {{"--strict", "--strict=F", "--app", "a", "--rg", "r"}, std::nullopt, false, false, ""},
      {{"--strict", "true", "--app", "a", "--rg", "r"}, 1, false, false, ""},
      {{"--verbose=yes", "--app", "a", "--rg", "r"},
       2,
       false,
       false,
       "invalid boolean value \"yes\" for -verbose: parse error\n"},
      {{"--Strict", "--app", "a", "--rg", "r"},
       2,
       false,
       false,
       "flag provided but not defined: -Strict\n"},
  };
  for (const BoolCase& c : cases) {
    std::string label = labelOf(c.args);
    Captured cap;
    CommandLine cl = acceptCommandLine(c.args, "1.0.2", "11", cap.output());
    EXPECT_EQ(cl.exitStatus, c.status) << label;
    if (!c.status) {
      EXPECT_EQ(cl.verbose, c.verbose) << label;
      EXPECT_EQ(cl.strict, c.strict) << label;
      EXPECT_TRUE(cap.err.empty()) << label;
    } else if (!c.message.empty()) {
      ASSERT_FALSE(cap.err.empty()) << label;
      EXPECT_EQ(cap.err[0], c.message) << label;
    }
  }
}

// `run` as the first argument: the shared flags, --preserve-env, and the
// command after "--" taken whole, flags and "--" included.
TEST(AcceptCommandLine, RunForm) {
  struct RunCase {
    std::vector<std::string> args;
    std::optional<int> status;
    std::string message;  // the line before the help text, for status 2
    std::vector<std::string> command;
    bool preserveEnv = false;
  };
  // Everything after the first "--" is the command, even further "--" and flag-like words, and an
  // empty string counts as a command. A help request wins even with a command after it. A missing
  // "--" or an empty command is reported before app and rg are checked. A missing app or rg under
  // run gives status 2 with its own message, where the export gives status 1.
  const std::vector<RunCase> cases = {
      {{"run", "--app", "a", "--rg", "r", "--", "npm", "start"},
       std::nullopt,
       "",
       {"npm", "start"}},
      {{"run", "-app=a", "-rg", "r", "--preserve-env", "--", "env", "--", "-o", "x"},
       std::nullopt,
       "",
       {"env", "--", "-o", "x"},
       true},
      {{"run", "--app", "a", "--rg", "r", "--preserve-env=false", "--", ""},
       std::nullopt,
       "",
       {""}},

      // Help, also with a command after it.
      {{"run", "-h"}, 0, "", {}},
      {{"run", "--app", "a", "--help", "--", "npm"}, 0, "", {}},

      // No "--", or nothing after it: malformed, before app and rg are looked at.
      {{"run"}, 2, "run: missing -- and the command to run", {}},
      {{"run", "--app", "a", "--rg", "r", "npm", "start"},
       2,
       "run: missing -- and the command to run",
       {}},
      {{"run", "--app", "a", "--rg", "r", "-", "npm"},
       2,
       "run: missing -- and the command to run",
       {}},
      {{"run", "--app", "a", "--rg", "r", "--"}, 2, "run: missing the command after --", {}},
      {{"run", "--"}, 2, "run: missing the command after --", {}},

      // The export's own flags are refused, whatever their value.
      {{"run", "-o", "x.env", "--app", "a", "--rg", "r", "--", "npm"},
       2,
       "flag -o cannot be used with run",
       {}},
      {{"run", "--app", "a", "--rg", "r", "--format=json", "--", "npm"},
       2,
       "flag -format cannot be used with run",
       {}},
      {{"run", "--raw=false", "--", "npm"}, 2, "flag -raw cannot be used with run", {}},
      {{"run", "--version", "--", "npm"}, 2, "flag -version cannot be used with run", {}},
      {{"run", "--preserve-env=maybe", "--", "npm"},
       2,
       "invalid boolean value \"maybe\" for -preserve-env: parse error",
       {}},
      {{"run", "--bogus", "--", "npm"}, 2, "flag provided but not defined: -bogus", {}},

      // A command but no app or rg: which is missing, then run's usage, status 2.
      {{"run", "--", "npm"}, 2, "cfgpull run: --app (-n) and --rg (-g) are required", {}},
      {{"run", "--app", "a", "--", "npm"}, 2, "cfgpull run: --rg (-g) is required", {}},
      {{"run", "-g", "r", "-n=", "--", "npm"}, 2, "cfgpull run: --app (-n) is required", {}},

      // Without `run` first, --preserve-env is not a flag and the command
      // after "--" is ignored as before.
      {{"--preserve-env", "--app", "a", "--rg", "r"},
       2,
       "flag provided but not defined: -preserve-env",
       {}},
      {{"--app", "a", "--rg", "r", "run", "--", "npm"}, std::nullopt, "", {}},
  };
  for (const RunCase& c : cases) {
    std::string label = labelOf(c.args);
    Captured cap;
    CommandLine cl = acceptCommandLine(c.args, "1.0.2", "11", cap.output());
    EXPECT_EQ(cl.exitStatus, c.status) << label;
    EXPECT_TRUE(cap.out.empty()) << label;
    // run's own help and usage; the export's help text without `run` first.
    const bool run = c.args[0] == "run";
    std::vector<std::string> wantErr;
    if (c.status == 2) wantErr.push_back(c.message + "\n");
    // For status 0 the help text is chosen by subcommand; no case here prints a version line, so
    // standard output stays empty.
    if (c.status == 0) wantErr.push_back(helpText(run ? Subcommand::kRun : Subcommand::kExport));
    if (c.status == 2)
      wantErr.push_back(run ? usageAfterFault(Subcommand::kRun) : std::string(usageText()));
    EXPECT_EQ(cap.err, wantErr) << label;
    if (!c.status) {
      // The run subcommand is chosen exactly when a command is expected. A "run" after other
      // arguments is a non-flag that stops parsing, so that case stays an export with no command.
      EXPECT_EQ(cl.subcommand == Subcommand::kRun, !c.command.empty()) << label;
      EXPECT_EQ(cl.command, c.command) << label;
      EXPECT_EQ(cl.preserveEnv, c.preserveEnv) << label;
      EXPECT_EQ(cl.app, "a") << label;
      EXPECT_EQ(cl.rg, "r") << label;
    }
  }
}

// A flag the table gains later serves run too, with the same check.
TEST(AcceptCommandLine, RunTakesTheSharedFlagsWithTheirChecks) {
  Captured cap;
  CommandLine cl =
      acceptCommandLine({"run", "--app", "a", "--rg", "r", "--cloud", "AzureChinaCloud", "--", "x"},
                        "1", "1", cap.output());
  // Under run, AzureChinaCloud reaches cl.cloud unchanged, while an unknown name such as "Mars"
  // still gives status 2.
  EXPECT_EQ(cl.exitStatus, std::nullopt);
  EXPECT_EQ(cl.cloud, "AzureChinaCloud");
  EXPECT_EQ(
      acceptCommandLine({"run", "--cloud=Mars", "--", "x"}, "1", "1", cap.output()).exitStatus, 2);
}

// az's names for --app and --rg are the same flags: the last occurrence wins
// under any name, and an empty value is as missing as ever. --only and
// --exclude collect every value in order; --quiet is a boolean flag.
TEST(AcceptCommandLine, AliasesListsAndQuiet) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> status;
    std::string app, rg;
    std::vector<std::string> only, exclude;
    bool quiet;
  };
  // -n and --name set the app, and -g and --resource-group set the rg. "--only --exclude" takes
  // "--exclude" as an --only pattern. The run form takes -q and the aliases too.
  const std::vector<Case> cases = {
      {{"-n", "a", "-g", "r"}, std::nullopt, "a", "r", {}, {}, false},
      {{"--name=a", "--resource-group", "r"}, std::nullopt, "a", "r", {}, {}, false},
      {{"--app", "x", "-n", "a", "-g", "y", "--rg=r"}, std::nullopt, "a", "r", {}, {}, false},
      {{"--name", "x", "--app", "a", "--rg", "y", "-resource-group", "r"},
       std::nullopt,
       "a",
       "r",
       {},
       {},
       false},
      {{"-n", "a", "-g", "r", "--only", "A*", "--exclude=*_X", "-only", "B?", "-q"},
       std::nullopt,
       "a",
       "r",
       {"A*", "B?"},
       {"*_X"},
       true},
      {{"-n", "a", "-g", "r", "--quiet=false", "--only", "--exclude"},
       std::nullopt,
       "a",
       "r",
       {"--exclude"},
       {},
       false},
      // The run form shares them.
      {{"run", "-n", "a", "-q", "--resource-group", "r", "--exclude", "X*", "--", "cmd"},
       std::nullopt,
       "a",
       "r",
       {},
       {"X*"},
       true},
      {{"--app", "a", "-g", ""}, 1, "", "", {}, {}, false},
      {{"-n", "a", "--rg", "r", "--resource-group="}, 1, "", "", {}, {}, false},
  };
  for (const Case& c : cases) {
    std::string label = labelOf(c.args);
    Captured cap;
    CommandLine cl = acceptCommandLine(c.args, "1.0.2", "11", cap.output());
    EXPECT_EQ(cl.exitStatus, c.status) << label;
    // Status 1 cases carry no values to check.
    if (c.status) continue;
    EXPECT_EQ(cl.app, c.app) << label;
    EXPECT_EQ(cl.rg, c.rg) << label;
    EXPECT_EQ(cl.only, c.only) << label;
    EXPECT_EQ(cl.exclude, c.exclude) << label;
    EXPECT_EQ(cl.quiet, c.quiet) << label;
    EXPECT_TRUE(cap.err.empty()) << label;
  }

  // Messages name the flag as it was typed.
  const std::vector<std::pair<std::vector<std::string>, std::string>> faults = {
      {{"-n", "a", "-g", "r", "-n"}, "flag needs an argument: -n"},
      {{"-n", "a", "--resource-group"}, "flag needs an argument: -resource-group"},
      {{"-q=yes"}, "invalid boolean value \"yes\" for -q: parse error"},
      {{"--only="}, "invalid value \"\" for flag -only: must not be empty"},
      {{"--exclude", ""}, "invalid value \"\" for flag -exclude: must not be empty"},
      {{"--subscription="}, "invalid value \"\" for flag -subscription: must not be empty"},
      {{"-G", "r"}, "flag provided but not defined: -G"},
  };
  // Unlike an empty --app, which is status 1, an empty --only, --exclude or --subscription is a
  // refused value with status 2. A letter-case variant such as -G is an unknown flag.
  for (const auto& [args, message] : faults) {
    Captured cap;
    CommandLine cl = acceptCommandLine(args, "1.0.2", "11", cap.output());
    EXPECT_EQ(cl.exitStatus, 2) << message;
    EXPECT_EQ(cap.err, (std::vector<std::string>{message + "\n", std::string(usageText())}));
  }
}

// Both build strings appear verbatim, joined by "+", e.g. "2.3.4-rc1+907".
TEST(AcceptCommandLine, VersionLineUsesTheBuildStrings) {
  Captured cap;
  CommandLine cl = acceptCommandLine({"-version"}, "2.3.4-rc1", "907", cap.output());
  EXPECT_EQ(cl.exitStatus, 0);
  EXPECT_EQ(cap.out, std::vector<std::string>{"cfgpull 2.3.4-rc1+907\n"});
  EXPECT_TRUE(cap.err.empty());
}

}  // namespace
}  // namespace cfg

namespace cfg {
namespace {

// Without -o, each format writes to its own default file; -o, even empty,
// always wins.
TEST(AcceptCommandLine, OutputPathDefaultsByFormat) {
  // For each entry of kOutputFormats, a format marked toStandardOutput defaults to "-", and any
  // other format to its defaultPath.
  for (const OutputFormatName& f : kOutputFormats) {
    Captured cap;
    std::string format(f.name);
    CommandLine cl =
        acceptCommandLine({"--app", "a", "--rg", "r", "--format", format}, "1", "1", cap.output());
    ASSERT_EQ(cl.exitStatus, std::nullopt) << format;
    EXPECT_EQ(cl.o, f.toStandardOutput ? "-" : f.defaultPath) << format;
    // An explicit -o is kept exactly as given, even "" or "-", for every format.
    for (const char* given : {"x.out", "", "-"}) {
      cl = acceptCommandLine({"-o", given, "--app", "a", "--rg", "r", "--format", format}, "1", "1",
                             cap.output());
      EXPECT_EQ(cl.o, given) << format;
    }
  }
}

}  // namespace
}  // namespace cfg

namespace cfg {
namespace {

// A site resource ID without a slot; --ids splits it into the subscription, group rg1 and app
// api1.
const std::string kSiteId =
    "/subscriptions/00000000-0000-0000-0000-000000000001/resourceGroups/rg1/providers/"
    "Microsoft.Web/sites/api1";

// -s is --slot; --ids stands for --subscription, --rg, --app and --slot at
// once, and cannot be given with any of them, under any of their names.
TEST(AcceptCommandLine, SlotLetterAndResourceIds) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> status;
    std::string message;  // for status 2
    std::string subscription = {}, rg = {}, app = {}, slot = {};
  };
  const std::string form =
      "must be an app's resource ID, /subscriptions/SUBSCRIPTION/resourceGroups/GROUP/providers/"
      "Microsoft.Web/sites/APP[/slots/SLOT]";
  // A slot suffix is kept as typed ("Staging"). A conflict is reported whichever flag comes first,
  // even when the other flag's value is empty, and the message names that flag as typed. A bare
  // name, an ID with a trailing sub-path or an empty value is refused with the form message.
  const std::vector<Case> cases = {
      {{"-n", "a", "-g", "r", "-s", "staging"}, std::nullopt, "", "", "r", "a", "staging"},
      {{"-n", "a", "-g", "r", "-s", "x", "--slot=y"}, std::nullopt, "", "", "r", "a", "y"},
      {{"--ids", kSiteId},
       std::nullopt,
       "",
       "00000000-0000-0000-0000-000000000001",
       "rg1",
       "api1",
       ""},
      {{"-ids=" + kSiteId + "/slots/Staging", "--only", "A*"},
       std::nullopt,
       "",
       "00000000-0000-0000-0000-000000000001",
       "rg1",
       "api1",
       "Staging"},
      {{"run", "--ids", kSiteId, "--", "env"},
       std::nullopt,
       "",
       "00000000-0000-0000-0000-000000000001",
       "rg1",
       "api1",
       ""},

      {{"--ids", kSiteId, "-g", "other"}, 2, "flag -ids cannot be used with -g"},
      {{"-n", "x", "--ids", kSiteId}, 2, "flag -ids cannot be used with -n"},
      {{"--ids", kSiteId, "--resource-group="}, 2, "flag -ids cannot be used with -resource-group"},
      {{"--ids", kSiteId, "-s", "staging"}, 2, "flag -ids cannot be used with -s"},
      {{"--slot", "", "--ids", kSiteId}, 2, "flag -ids cannot be used with -slot"},
      {{"--ids", kSiteId, "--subscription", "x"}, 2, "flag -ids cannot be used with -subscription"},
      {{"--ids", "api1"}, 2, "invalid value \"api1\" for flag -ids: " + form},
      {{"--ids", kSiteId + "/config/web"},
       2,
       "invalid value \"" + kSiteId + "/config/web\" for flag -ids: " + form},
      {{"--ids="}, 2, "invalid value \"\" for flag -ids: " + form},
  };
  for (const Case& c : cases) {
    std::string label = labelOf(c.args);
    Captured cap;
    CommandLine cl = acceptCommandLine(c.args, "1", "1", cap.output());
    EXPECT_EQ(cl.exitStatus, c.status) << label;
    if (c.status) {
      // Each fault makes exactly two writes: the message line, then the usage text.
      ASSERT_EQ(cap.err.size(), 2u) << label;
      EXPECT_EQ(cap.err[0], c.message + "\n") << label;
      EXPECT_EQ(cap.err[1], usageText()) << label;
      continue;
    }
    EXPECT_TRUE(cap.err.empty()) << label;
    EXPECT_EQ(cl.subscription, c.subscription) << label;
    EXPECT_EQ(cl.rg, c.rg) << label;
    EXPECT_EQ(cl.app, c.app) << label;
    EXPECT_EQ(cl.slot, c.slot) << label;
  }
  // In run, the same fault is followed by run's usage.
  Captured cap;
  CommandLine cl =
      acceptCommandLine({"run", "--ids", kSiteId, "-n", "x", "--", "env"}, "1", "1", cap.output());
  EXPECT_EQ(cl.exitStatus, 2);
  EXPECT_EQ(cap.err, (std::vector<std::string>{"flag -ids cannot be used with -n\n",
                                               usageAfterFault(Subcommand::kRun)}));
}

// run lists no settings unless --progress; -q also drops the status line,
// and wins over --progress.
TEST(AcceptCommandLine, RunIsQuietUnlessProgress) {
  struct Case {
    std::vector<std::string> flags;
    bool run;
    bool quiet, statusLine;
  };
  // Each row gives the flags, whether the run form is used, the expected quiet setting and the
  // expected status line. The export is not quiet by default, while run is quiet but keeps its
  // status line. --progress undoes run's quietness, but -q still sets quiet and drops the status
  // line even after --progress. --progress=false is the same as leaving the flag out.
  const std::vector<Case> cases = {
      {{}, false, false, true},
      {{"-q"}, false, true, false},
      {{}, true, true, true},
      {{"--progress"}, true, false, true},
      {{"-q"}, true, true, false},
      {{"--progress", "-q"}, true, true, false},
      {{"--progress=false"}, true, true, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    if (c.run) args.push_back("run");
    args.insert(args.end(), {"-n", "a", "-g", "r"});
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    if (c.run) args.insert(args.end(), {"--", "env"});
    std::string label = labelOf(args);
    Captured cap;
    CommandLine cl = acceptCommandLine(args, "1", "1", cap.output());
    ASSERT_EQ(cl.exitStatus, std::nullopt) << label;
    EXPECT_EQ(cl.quiet, c.quiet) << label;
    EXPECT_EQ(cl.statusLine, c.statusLine) << label;
  }
  // The export has no --progress: it lists the settings anyway.
  Captured cap;
  // The export refuses --progress as an unknown flag with status 2, and that message is the first
  // write.
  EXPECT_EQ(
      acceptCommandLine({"-n", "a", "-g", "r", "--progress"}, "1", "1", cap.output()).exitStatus,
      2);
  EXPECT_EQ(cap.err[0], "flag provided but not defined: -progress\n");
}

}  // namespace
}  // namespace cfg
