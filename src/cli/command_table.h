// The tool's commands, one row each: the export (no word) and the words
// that select another command as the first argument (`cfgpull run ...`).
// The command line, the help texts and the usage lines are made from these
// rows and the flag table (cli/flag_table.h), which says which commands
// take each flag. Constant data; safe from any thread.
#pragma once

#include <string_view>

namespace cfg {

enum class Subcommand : unsigned char { kExport, kRun };

// A set of commands, as the flag table's rows name them.
using CommandSet = unsigned;
constexpr CommandSet commandBit(Subcommand c) { return 1u << static_cast<unsigned>(c); }
inline constexpr CommandSet kExportOnly = commandBit(Subcommand::kExport);
inline constexpr CommandSet kRunOnly = commandBit(Subcommand::kRun);
inline constexpr CommandSet kExportAndRun = kExportOnly | kRunOnly;

struct CommandInfo {
  Subcommand command;
  std::string_view word = {};   // the first argument that selects it; empty for the export
  std::string_view usage = {};  // its usage line, without indentation
  // Its own help (`cfgpull WORD -h`): the title line's summary after the
  // dash, a paragraph, and examples (each a comment line, then the
  // command, lines separated by '\n'). The export's help is the tool's
  // whole help text (cli/usage.h) instead.
  std::string_view summary = {};
  std::string_view description = {};
  std::string_view examples = {};
  // The command runs for one app: --app and --rg (or --ids) are required.
  bool needsApp = false;
  // A command to start follows "--" and is taken whole.
  bool takesCommand = false;
};

inline constexpr CommandInfo kCommands[] = {
    {.command = Subcommand::kExport,
     .word = "",
     .usage = "cfgpull --app <name> --rg <resource-group> [flags]",
     .needsApp = true},
    {.command = Subcommand::kRun,
     .word = "run",
     .usage = "cfgpull run --app <name> --rg <resource-group> [flags] -- <command> [args...]",
     .summary = "start a command with a web app's settings in its environment",
     .description = "Reads the app's settings and resolves their references as an export does,\n"
                    "then starts the command in cfgpull's place with the settings in its\n"
                    "environment. Nothing is written to disk. Only failures, warnings and the\n"
                    "closing line are printed, unless --progress is given.",
     .examples = "# Start a dev server with the app's settings\n"
                 "cfgpull run -n my-api -g my-resource-group -- npm run dev\n"
                 "\n"
                 "# Test against the staging slot; stop when a secret cannot be read\n"
                 "cfgpull run -n my-api -g my-resource-group -s staging --strict -- make test",
     .needsApp = true,
     .takesCommand = true},
};

// The row of that command.
const CommandInfo& commandInfo(Subcommand command);

// The row selected by this first argument, or nullptr for the export's
// (any argument that is no command's word).
const CommandInfo* findCommandWord(std::string_view word);

}  // namespace cfg
