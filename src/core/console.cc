#include "core/console.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "core/quote.h"

namespace cfg {

namespace {

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

bool hasControl(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F in UTF-8: C1 controls such as CSI.
    if (c == 0xC2 && i + 1 < text.size()) {
      unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

void writeStderr(std::string_view text) { writeAll(STDERR_FILENO, text); }
void writeStdout(std::string_view text) { writeAll(STDOUT_FILENO, text); }

void ignoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

std::string terminalSafe(std::string_view text) {
  return hasControl(text) ? quoteText(text) : std::string(text);
}

}  // namespace cfg
