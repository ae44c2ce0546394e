// The shell output format: one "export NAME='value'" line per setting, in
// the order given, each ' in the value written as '\'' . Sourcing the file
// in a POSIX shell gives back every value byte for byte and expands or runs
// nothing. Only settings the shell can carry may be handed in (see the
// skip reasons below). Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "record/setting.h"

namespace cfg {

// A letter or "_", then letters, digits and "_" (ASCII).
bool isShellName(std::string_view name);

// A name the shells act on, which an exported setting must not set in the
// shell that sources the file (and in the programs it starts): one whose
// value bash or dash runs (PROMPT_COMMAND, FCEDIT), expands at a prompt
// (PS0-PS4, MAILPATH's messages), reads commands from at start-up (ENV,
// BASH_ENV; SHELLOPTS and BASHOPTS, which a child bash turns on), splits
// words by (IFS), or finds and loads programs through (PATH,
// BASH_LOADABLES_PATH, the dynamic loader's LD_*, and the BASH_FUNC_
// forms of exported functions). Exact, letter case included.
bool isShellSpecialName(std::string_view name);

// The skip reason of a name the shells act on, as above; nullopt for any
// other. A command's environment leaves such names out by the same rule.
std::optional<std::string> shellSpecialNameReason(std::string_view name);

// Why the shell cannot carry `s`, for a message; nullopt when it can. By
// name: one that is not a shell name, or one the shells act on. By value: a
// NUL byte, which no shell variable can hold.
std::optional<std::string> shellNameSkipReason(const Setting& s);
std::optional<std::string> shellValueSkipReason(const Setting& s);

// The value in single quotes: 'it'\''s'.
std::string shellQuote(std::string_view value);

// Every line ends with one LF; an empty list gives an empty text.
std::string buildShellContent(const SettingList& settings);

}  // namespace cfg
