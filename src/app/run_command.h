// The end of `cfgpull run`: the command's environment (the inherited one
// with the settings as variables) and the exec that replaces this process
// with the command. The environment is built on the run sequence's thread
// once resolution has ended; the exec is the process's last step and must
// be called once no other thread of cfgpull's is left.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/setting.h"

namespace cfg {

// Why a setting of this name stays out of the command's environment, for
// its skip line; nullopt when it goes in. A name no environment can carry
// (envfile/env_name.h), and a name the shells or the dynamic loader act on
// (envfile/shell_format.h): whoever can edit the app's settings must not
// run code in every shell and program the command starts. --preserve-env
// does not change this; the inherited variable of such a name stays.
std::optional<std::string> commandNameSkipReason(const Setting& s);

// The longest "NAME=value" entry, its terminating NUL included, that
// execve takes: 32 pages (131072 bytes with 4 KiB pages); a longer one
// fails the whole exec with E2BIG.
size_t maxEnvironmentEntry();

// Why no environment can carry this record's value, known only once
// references are resolved: a NUL byte, or an entry longer than `maxEntry`
// (maxEnvironmentEntry()). nullopt when one can.
std::optional<std::string> environmentValueFault(const Setting& s, size_t maxEntry);

// Removes the records environmentValueFault refuses, one skip line on
// `writeErr` for each, and takes them out of `secrets` when they were Key
// Vault secrets. Returns how many it removed.
size_t dropWhatTheEnvironmentCannotCarry(SettingList& records, size_t& secrets, size_t maxEntry,
                                         const std::function<void(std::string_view)>& writeErr);

struct CommandEnvironment {
  std::vector<std::string> variables;  // "NAME=value" each, as execve takes them
  size_t settings = 0;                 // records that went in
  size_t secrets = 0;                  // of which references
};

// `inherited` ("NAME=value" entries, in their order) with every record as
// a variable: a record replaces the inherited variables of its name, or,
// with `preserveEnv`, leaves them and stays out. Records whose names no
// environment carries must have been left out before.
CommandEnvironment commandEnvironment(const std::vector<std::string>& inherited,
                                      const SettingList& records, bool preserveEnv);

// The process's own environment, as `inherited` above takes it.
std::vector<std::string> processEnvironment();

// A command's file name as messages show it: safe for a terminal, quoted
// when empty.
std::string shownCommand(const std::vector<std::string>& command);

// Replaces this process with `command` (not empty), looked up on the
// inherited PATH as execvp does, with `variables` as its environment: the
// same pid, no descriptor but 0, 1 and 2 left open across the exec, the
// signal dispositions and mask the process started with
// (core/termination.h). Returns only when the command could not start,
// after "Failed to run COMMAND: REASON" on `writeErr`: 127 when it was not
// found, 126 when it was found but could not be executed, as shells do.
int execCommand(const std::vector<std::string>& command, const std::vector<std::string>& variables,
                const std::function<void(std::string_view)>& writeErr);

}  // namespace cfg
