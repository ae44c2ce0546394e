#include "envfile/stdout_write.h"

#include <unistd.h>

#include <cerrno>

#include "core/os_error.h"

namespace cfg {

Status writeStdoutContent(std::string_view content) {
  return writeStdoutContent(content, [](int fd, const void* data, size_t size) {
    return ::write(fd, data, size);
  });
}

Status writeStdoutContent(std::string_view content, const WriteCall& write) {
  while (!content.empty()) {
    ssize_t n = write(STDOUT_FILENO, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return pathError("write", "/dev/stdout", errno);
    }
    if (n == 0) return Error("write /dev/stdout: unexpected EOF");
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace cfg
