#include "core/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

namespace cfg {

namespace {

int g_signalPipe[2] = {-1, -1};

void onSigint(int) {
  int saved = errno;
  char b = 1;
  // A full pipe already holds a pending interrupt; losing this one is fine.
  ssize_t n = write(g_signalPipe[1], &b, 1);
  (void)n;
  errno = saved;
}

struct Registration {
  int stopPipe[2] = {-1, -1};
  struct sigaction previous {};
  std::thread watcher;
  std::mutex mu;
  bool released = false;
};

void closePair(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) close(fds[i]);
    fds[i] = -1;
  }
}

}  // namespace

std::pair<Context, Release> notifyInterrupt(const Context& parent) {
  auto [ctx, cancel] = withCancel(parent);
  auto reg = std::make_shared<Registration>();

  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0 ||
      pipe2(reg->stopPipe, O_CLOEXEC) != 0) {
    // Without pipes we cannot watch; the default handling stays in place.
    closePair(g_signalPipe);
    closePair(reg->stopPipe);
    return {ctx, cancel};
  }

  int sigFd = g_signalPipe[0];
  int stopFd = reg->stopPipe[0];
  reg->watcher = std::thread([sigFd, stopFd, cancel = cancel] {
    bool fired = false;
    for (;;) {
      pollfd fds[2] = {{sigFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
      int r = poll(fds, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents != 0) {
        char buf[64];
        while (read(sigFd, buf, sizeof buf) > 0) {
        }
        if (!fired) {
          fired = true;
          cancel();
        }
      }
    }
  });

  struct sigaction sa {};
  sa.sa_handler = onSigint;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, &reg->previous);

  Release release = [reg, cancel = cancel] {
    std::lock_guard<std::mutex> lock(reg->mu);
    if (reg->released) return;
    reg->released = true;
    sigaction(SIGINT, &reg->previous, nullptr);
    char b = 1;
    ssize_t n = write(reg->stopPipe[1], &b, 1);
    (void)n;
    if (reg->watcher.joinable()) reg->watcher.join();
    closePair(reg->stopPipe);
    closePair(g_signalPipe);
    cancel();
  };
  return {ctx, release};
}

}  // namespace cfg
