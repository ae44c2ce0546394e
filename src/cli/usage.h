// The help texts. The tool's help: what the tool does, its flags, how it
// signs in and finds the subscription, the output format, examples; the
// help of another command (`cfgpull run -h`): its usage, the flags it
// takes, examples; and a command's usage lines after a usage error. The
// flag rows are made from the flag table (cli/flag_table.h). Each goes to
// standard error in one write. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "cli/command_table.h"
#include "cli/output.h"

namespace cfg {

std::string_view usageText();

// Writes the tool's help text to `out.err` as one write.
void printUsage(const Output& out);

// The help of a command: the tool's help for the export.
std::string helpText(Subcommand command);
void printHelp(Subcommand command, const Output& out);

// What follows a usage error's line: the tool's help for the export; for
// another command its usage line and where its help is.
std::string usageAfterFault(Subcommand command);
void printCommandUsage(Subcommand command, const Output& out);

// The flag rows of a command's help, each line ending in a line feed: the
// flag's names in 10 columns and "string" in 9 for a flag that takes a
// value, then the description; a flag too long for its column stands on a
// line of its own, and a description wraps, at column 21, within 80.
// For the export: every flag, those of other commands marked so.
std::string flagRows(Subcommand command);

}  // namespace cfg
