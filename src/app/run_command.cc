#include "app/run_command.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

#include "core/console.h"
#include "core/os_error.h"
#include "core/quote.h"
#include "core/termination.h"
#include "envfile/env_name.h"
#include "envfile/shell_format.h"

extern char** environ;

namespace cfg {

namespace {

std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Every descriptor from 3 up is marked close-on-exec: the exec then closes
// them all at once (sockets, pipes, files, whoever opened them), and a
// failed exec leaves the process as it was. close_range does it in one
// call (Linux 5.11, glibc 2.34); elsewhere each descriptor /proc lists.
void closeAllButStandardOnExec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd < 3 || fd == own) continue;
    int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& t : texts) pointers.push_back(const_cast<char*>(t.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::optional<std::string> commandNameSkipReason(const Setting& s) {
  if (std::optional<std::string> fault = environmentNameFault(s.name)) return fault;
  return shellSpecialNameReason(s.name);
}

size_t maxEnvironmentEntry() {
  long page = ::sysconf(_SC_PAGESIZE);
  return 32 * static_cast<size_t>(page > 0 ? page : 4096);
}

std::optional<std::string> environmentValueFault(const Setting& s, size_t maxEntry) {
  if (s.value.find('\0') != std::string::npos) {
    return "an environment variable cannot hold a NUL byte";
  }
  size_t entry = s.name.size() + 1 + s.value.size();
  if (entry + 1 > maxEntry) {
    return "NAME=value is " + std::to_string(entry) + " bytes, over the " +
           std::to_string(maxEntry - 1) + " one environment variable can hold";
  }
  return std::nullopt;
}

size_t dropWhatTheEnvironmentCannotCarry(SettingList& records, size_t& secrets, size_t maxEntry,
                                         const std::function<void(std::string_view)>& writeErr) {
  return std::erase_if(records, [&](const Setting& s) {
    std::optional<std::string> fault = environmentValueFault(s, maxEntry);
    if (!fault) return false;
    writeErr("  " + quoteText(s.name) + " (skipped: " + *fault + ")\n");
    if (s.secret) --secrets;
    return true;
  });
}

CommandEnvironment commandEnvironment(const std::vector<std::string>& inherited,
                                      const SettingList& records, bool preserveEnv) {
  std::map<std::string_view, const Setting*> byName;
  for (const Setting& s : records) byName.emplace(s.name, &s);

  CommandEnvironment env;
  env.variables.reserve(inherited.size() + records.size());
  for (const std::string& entry : inherited) {
    auto it = byName.find(nameOf(entry));
    if (it == byName.end()) {
      env.variables.push_back(entry);
    } else if (preserveEnv) {
      env.variables.push_back(entry);
      it->second = nullptr;  // the inherited value wins
    }
    // Otherwise the record takes its place, below.
  }
  for (const Setting& s : records) {
    if (byName.at(s.name) == nullptr) continue;
    env.variables.push_back(s.name + "=" + s.value);
    ++env.settings;
    if (s.secret) ++env.secrets;
  }
  return env;
}

std::vector<std::string> processEnvironment() {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

std::string shownCommand(const std::vector<std::string>& command) {
  const std::string& file = command.empty() ? std::string() : command.front();
  return file.empty() ? quoteText(file) : terminalSafe(file);
}

int execCommand(const std::vector<std::string>& command, const std::vector<std::string>& variables,
                const std::function<void(std::string_view)>& writeErr) {
  std::vector<char*> argv = pointersTo(command);
  std::vector<char*> envp = pointersTo(variables);
  closeAllButStandardOnExec();
  restoreStartSignals();
  // A standard stream that was closed for cfgpull (and held /dev/null
  // since, see core/console.h) is closed for the command too, as it would
  // be without cfgpull: its writes fail rather than vanish.
  for (int fd = 0; fd <= 2; ++fd) {
    if (standardStreamWasClosed(fd)) ::close(fd);
  }
  // execvpe searches the PATH of this process's own environment, the one
  // the user gave, never a PATH that came with the settings.
  ::execvpe(argv[0], argv.data(), envp.data());
  int err = errno;

  // Still here: the message must not die of a closed stderr.
  ignoreBrokenPipe();
  const std::string& file = command.front();
  bool searched = file.find('/') == std::string::npos;
  // A search ends with ENOTDIR when the last PATH entry names a file.
  bool notFound = err == ENOENT || (searched && err == ENOTDIR);
  std::string reason = notFound && searched ? "command not found" : osErrorText(err);
  writeErr("Failed to run " + shownCommand(command) + ": " + reason + "\n");
  return notFound ? 127 : 126;
}

}  // namespace cfg
