#include "envfile/shell_format.h"

namespace cfg {

namespace {

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Variables whose value bash or dash runs as a command, expands at a
// prompt, reads as a file of commands at start-up, or uses to find and load
// programs; see isShellSpecialName.
constexpr std::string_view kSpecialNames[] = {
    "BASHOPTS", "BASH_ENV", "BASH_LOADABLES_PATH", "ENV", "FCEDIT", "IFS",
    "MAILPATH", "PATH",     "PROMPT_COMMAND",      "PS0", "PS1",    "PS2",
    "PS3",      "PS4",      "SHELLOPTS",
};
constexpr std::string_view kSpecialPrefixes[] = {"BASH_FUNC_", "LD_"};

}  // namespace

bool isShellName(std::string_view name) {
  if (name.empty() || !(isAsciiLetter(name[0]) || name[0] == '_')) return false;
  for (char c : name) {
    if (!(isAsciiLetter(c) || c == '_' || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool isShellSpecialName(std::string_view name) {
  for (std::string_view special : kSpecialNames) {
    if (name == special) return true;
  }
  for (std::string_view prefix : kSpecialPrefixes) {
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

std::optional<std::string> shellSpecialNameReason(std::string_view name) {
  if (isShellSpecialName(name)) return "a variable the shell or the program loader acts on";
  return std::nullopt;
}

std::optional<std::string> shellNameSkipReason(const Setting& s) {
  if (!isShellName(s.name)) return "not a shell variable name";
  return shellSpecialNameReason(s.name);
}

std::optional<std::string> shellValueSkipReason(const Setting& s) {
  if (s.value.find('\0') != std::string::npos) return "a shell variable cannot hold a NUL byte";
  return std::nullopt;
}

std::string shellQuote(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '\'';
  for (char c : value) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string buildShellContent(const SettingList& settings) {
  std::string out;
  for (const Setting& s : settings) {
    out += "export ";
    out += s.name;
    out += '=';
    out += shellQuote(s.value);
    out += '\n';
  }
  return out;
}

}  // namespace cfg
