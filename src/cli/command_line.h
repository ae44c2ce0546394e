// Accepts the tool's command line: parses the flags, answers --version and
// help requests, refuses a malformed command line or a missing --app or
// --rg, and otherwise hands back the values for the run. The commands
// (cli/command_table.h) share one flag table (cli/flag_table.h): the
// export, and `run [flags] -- COMMAND [ARGS...]`, which starts a command
// with the settings in its environment. Safe from any thread; writes only
// through the given Output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_table.h"
#include "cli/output.h"
#include "cli/output_formats.h"

namespace cfg {

struct CommandLine {
  // Set when the process is to end now with this status: 0 after the
  // version line or help, 1 when the export's --app or --rg is empty, 2
  // when the command line is malformed. What was to be said has been
  // written.
  std::optional<int> exitStatus;
  Subcommand subcommand = Subcommand::kExport;
  bool version = false;  // answered before the CommandLine is handed back
  std::string app;
  std::string rg;
  // "-": standard output; without -o, the format's own default output.
  std::string o = ".env";
  bool raw = false;
  std::string slot;  // empty: the production slot
  bool connectionStrings = false;
  std::string format = "dotenv";  // a name of kOutputFormats (cli/output_formats.h)
  bool verbose = false;           // say why references failed, each retry, who signed in
  bool strict = false;            // write nothing when any reference stays unresolved
  std::string cloud;              // a known cloud's name; empty: the Azure CLI's, else AzureCloud
  // For `run`: the command to start and its arguments, never empty then.
  std::vector<std::string> command;
  bool preserveEnv = false;  // inherited variables win over settings of their name
  // An id, or a name in the Azure CLI profile; empty: AZURE_SUBSCRIPTION_ID,
  // else the profile's default.
  std::string subscription;
  // Name patterns (fnmatch): keep what matches some --only, if any is
  // given, and no --exclude.
  std::vector<std::string> only;
  std::vector<std::string> exclude;
  // No per-setting progress lines and no empty line before the closing
  // one: -q, and `run` without --progress.
  bool quiet = false;
  bool progress = false;   // --progress: `run`'s per-setting lines
  bool statusLine = true;  // the status line on a terminal; -q turns it off
  std::string ids;         // --ids as given; its parts are in the fields above
  // The flags set on the command line, by their table names ("rg" for -g
  // too), each once.
  std::vector<std::string_view> given;
  bool isGiven(std::string_view name) const;
};

// `args` is the argument list without the program's name. The version line
// reads "cfgpull <releaseVersion>+<buildNumber>".
CommandLine acceptCommandLine(const std::vector<std::string>& args, std::string_view releaseVersion,
                              std::string_view buildNumber, const Output& out);

}  // namespace cfg
