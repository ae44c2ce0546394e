#include "project/find_project.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/os_error.h"
#include "project/project_file.h"

namespace cfg {

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Result<std::optional<std::string>> findProjectFile() {
  // The working directory's depth is how many parents there are to try;
  // they are named relative to it ("../"), as the messages show them.
  std::string cwd;
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return Error("finding the current directory: " + osErrorText(errno));
    buffer.resize(buffer.size() * 2);
  }
  cwd = buffer.data();
  const auto parents =
      static_cast<size_t>(std::count(cwd.begin(), cwd.end(), '/')) - (cwd == "/" ? 1 : 0);

  std::string up;
  for (size_t level = 0; level <= parents; ++level) {
    const std::string candidate = up + std::string(kProjectFileName);
    if (isRegularFile(candidate)) return std::optional<std::string>(candidate);
    if (exists(up + ".git")) break;
    up += "../";
  }
  return std::optional<std::string>();
}

}  // namespace cfg
