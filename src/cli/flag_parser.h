// The command-line flag rules users meet directly: "-name" or "--name",
// "-name=value"; a boolean flag alone means true and takes a value only
// after "="; a string flag takes the attached value or else the next
// argument whole, which a flag's check may refuse ("invalid value %q for
// flag -name: reason"); the last occurrence wins, under any of a flag's
// names, except for a list flag, which collects every value in order;
// parsing stops at "--", at "-", and at the first argument that is not a
// flag; "-h" and "-help" ask for help unless defined. Pure; safe from any
// thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cfg {

// One defined flag; exactly one of the three destinations is set.
struct FlagDef {
  std::string_view name;
  bool* boolean = nullptr;
  std::string* text = nullptr;
  // For a string or list flag, optional: the reason a value is refused, or
  // empty.
  std::function<std::string(std::string_view)> check = nullptr;
  // When set, the flag is known but refused wherever it appears, with this
  // message (a flag of another form of the command, say).
  std::string refusal = {};
  // A list flag: takes a value as a string flag does and appends it.
  std::vector<std::string>* list = nullptr;
  // Further names of the same flag; messages name the flag as typed.
  std::vector<std::string_view> aliases = {};
};

struct FlagParse {
  enum Outcome { kDone, kHelp, kFailed };
  Outcome outcome = kDone;
  std::string message;  // for kFailed: "flag provided but not defined: -x"...
  size_t next = 0;      // for kDone: the index of the first argument not taken
  // For kDone: each flag set, in the order of the arguments: its index in
  // the definitions and its name as typed (without dashes).
  struct Seen {
    size_t flag;
    std::string typed;
  };
  std::vector<Seen> seen = {};
};

// Sets the destinations of the flags found in `args` (without the
// program's name) and stops at the first failure or help request.
FlagParse parseFlags(const std::vector<std::string>& args, const std::vector<FlagDef>& flags);

}  // namespace cfg
