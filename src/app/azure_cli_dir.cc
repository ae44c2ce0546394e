#include "app/azure_cli_dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/os_error.h"
#include "core/read_all.h"
#include "core/unique_fd.h"

namespace cfg {

Result<std::string> passwordDatabaseHome() {
  uid_t uid = ::getuid();
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
  for (;;) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    int err = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
    if (err == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    std::string who = "user " + std::to_string(uid);
    if (err != 0) return Error("looking up " + who + ": " + osErrorText(err));
    if (found == nullptr) return Error(who + " has no entry in the password database");
    if (pw.pw_dir == nullptr || pw.pw_dir[0] == '\0') {
      return Error(who + " has no home directory in the password database");
    }
    return std::string(pw.pw_dir);
  }
}

Result<std::string> azureCliDirectory(const Environment& env, const PasswordHome& passwordHome) {
  std::string configDir = env.get("AZURE_CONFIG_DIR");
  if (!configDir.empty()) return configDir;
  std::string home = env.get("HOME");
  if (home.empty()) {
    Result<std::string> fromDatabase = passwordHome();
    if (!fromDatabase.ok()) {
      return Error("$HOME is not defined and " + fromDatabase.error().message());
    }
    home = *fromDatabase;
  }
  return home + "/.azure";
}

Result<std::string> readWholeFile(const std::string& path, size_t limit, int* openErrno) {
  int opened;
  do {
    // Without O_NONBLOCK the open of a named pipe waits for a writer.
    opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    if (openErrno != nullptr) *openErrno = errno;
    return pathError("open", path, errno);
  }
  UniqueFd fd(opened);
  // A pipe, a socket or a device may never end, or never answer; a
  // directory fails the read below with its own error.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return pathError("stat", path, errno);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return Error("open " + path + ": not a regular file");
  }
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return pathError("open", path, errno);
  }
  std::string data;
  if (int err = readAll(fd.get(), limit, data)) return pathError("read", path, err);
  if (data.size() > limit) {
    return Error("read " + path + ": larger than " + std::to_string(limit) + " bytes");
  }
  return data;
}

}  // namespace cfg
