// The `cfgpull` users run. It answers what the command line alone settles
// (help, the version line, a malformed command line, a missing --app or
// --rg, for the export and for `cfgpull run` alike) and otherwise replaces
// itself with the program proper, which lies
// at CFGPULL_PROGRAM relative to this file (libexec/cfgpull/cfgpull beside
// bin/, in the install tree and in the build tree alike). The program needs
// libcurl, OpenSSL and the thirty-odd libraries Debian's libcurl links,
// some 20 ms to load and initialise; this one needs only the C library
// (the C++ runtime is linked in), so those answers cost about what
// /bin/true does. Both read the command line with the same code.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "app/version.h"
#include "cli/command_line.h"
#include "cli/output.h"
#include "core/console.h"
#include "core/os_error.h"

namespace {

// The program's path, from this executable's own location as the kernel
// reports it (links resolved), never from argv[0], the working directory or
// the environment. Empty when the kernel does not say (no /proc): guessing
// a path relative to the working directory would run whatever lies there.
std::string programPath(int& err) {
  std::string self(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
  if (n <= 0 || static_cast<size_t>(n) >= self.size() || self[0] != '/') {
    err = n < 0 ? errno : static_cast<size_t>(n) >= self.size() ? ENAMETOOLONG : EINVAL;
    return {};
  }
  self.resize(static_cast<size_t>(n));
  return self.substr(0, self.rfind('/') + 1) + CFGPULL_PROGRAM;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cfg;
  // Help written into a closed pipe must not kill the process; the program
  // gets the disposition this process was started with.
  struct sigaction started {};
  ::sigaction(SIGPIPE, nullptr, &started);
  ignoreBrokenPipe();

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  CommandLine cl = acceptCommandLine(args, releaseVersion, buildNumber, consoleOutput());
  if (cl.exitStatus) return *cl.exitStatus;

  ::sigaction(SIGPIPE, &started, nullptr);
  int err = 0;
  std::string program = programPath(err);
  if (program.empty()) {
    writeStderr("Failed to start the program: reading /proc/self/exe: " + osErrorMessage(err) +
                "\n");
    return 1;
  }
  ::execv(program.c_str(), argv);
  err = errno;
  // Most often a copy of this file alone, made to put cfgpull on PATH.
  const char* hint =
      err == ENOENT ? " (cfgpull is installed as two files, bin/cfgpull and "
                      "libexec/cfgpull/cfgpull; a symlink to bin/cfgpull works, a copy does not)"
                    : "";
  writeStderr("Failed to start " + program + ": " + osErrorMessage(err) + hint + "\n");
  return 1;
}
