// The tool's flags, one row each, as users meet them: the parser
// (cli/command_line.h), the help's flag rows (cli/usage.h) and the run's
// help are made from these rows; the manual page's OPTIONS and both shell
// completions are held to them by a test. Adding a flag is a row here, a
// field of CommandLine, and its lines in the manual page and completions.
// Constant data; safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/command_table.h"

namespace cfg {

enum class FlagKind : unsigned char {
  kBoolean,  // alone means true; a value only after "="
  kString,   // the attached value or the next argument; the last wins
  kList,     // as a string, every occurrence appended in order
};

struct Flag {
  // Its name: a long name, or the letter of a one-letter flag ("o"). Messages
  // of the command line and other parts of the tool name it so.
  std::string_view name;
  // A one-letter name beside it in its help row ("q": "-q, --quiet").
  std::string_view letter = {};
  // Set on a row that spells another row's flag differently (az's -n, --name
  // for --app): the other row's name. The two are one flag: the last
  // occurrence under any of their names wins.
  std::string_view sameAs = {};
  FlagKind kind = FlagKind::kBoolean;
  CommandSet commands = kExportAndRun;
  // The help row's description; empty on a sameAs row ("Same as --app").
  std::string_view help = {};
  // Where its value goes: the member of its kind. Empty on a sameAs row.
  bool CommandLine::*boolean = nullptr;
  std::string CommandLine::*text = nullptr;
  std::vector<std::string> CommandLine::*list = nullptr;
  // For a string or list flag, optional: why a value is refused, or empty.
  std::string (*check)(std::string_view value) = nullptr;
};

// Every row, in the help's order: the five of the first release, then the
// others.
std::span<const Flag> flagTable();

// The row of that name (a sameAs row's name included), or nullptr.
const Flag* findFlag(std::string_view name);

// The row that holds the flag's value: the row itself, or its sameAs row.
const Flag& ownerOf(const Flag& flag);

// Every name of the row, as typed with its dashes, letter first: "-q",
// "--quiet"; "-o".
std::vector<std::string> spellings(const Flag& flag);

bool takes(const Flag& flag, Subcommand command);

}  // namespace cfg
