#include "cli/command_table.h"

namespace cfg {

const CommandInfo& commandInfo(Subcommand command) {
  for (const CommandInfo& c : kCommands) {
    if (c.command == command) return c;
  }
  return kCommands[0];  // every Subcommand has its row (a test holds it)
}

const CommandInfo* findCommandWord(std::string_view word) {
  if (word.empty()) return nullptr;
  for (const CommandInfo& c : kCommands) {
    if (c.word == word) return &c;
  }
  return nullptr;
}

}  // namespace cfg
