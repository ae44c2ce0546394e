#include "app/status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <system_error>

namespace cfg {

namespace {

constexpr std::string_view kReturnAndErase = "\r\x1b[K";

}  // namespace

StatusLine::StatusLine(std::function<void(std::string_view)> write, Columns columns, bool ticker,
                       std::function<Clock::time_point()> now)
    : write_(std::move(write)), columns_(std::move(columns)), now_(std::move(now)) {
  if (!ticker) return;
  try {
    ticker_ = std::thread([this] { tick(); });
  } catch (const std::system_error&) {
    // No thread, no drawing: the run's lines go out as to a pipe.
  }
}

StatusLine::~StatusLine() { finish(); }

void StatusLine::setPhase(std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  phase_ = text;
  eraseIfDoneLocked();
  changed_.notify_all();
}

// Nothing left to wait for: erased now rather than at the next draw, so
// that what the run writes next (the content on standard output, perhaps
// the same terminal) starts on a clean line.
void StatusLine::eraseIfDoneLocked() {
  if (!shown_ || finished_ || !wantedLocked().empty()) return;
  write_(kReturnAndErase);
  shown_.reset();
}

void StatusLine::setSigningIn(std::string_view source) {
  std::lock_guard<std::mutex> lock(mu_);
  signingIn_ = source;
  changed_.notify_all();
}

void StatusLine::setResolving(size_t done, size_t total) {
  setPhase("resolving " + std::to_string(done) + " of " + std::to_string(total) + " references");
}

void StatusLine::write(std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!finished_) lastDraw_ = now_();
  if (!shown_) {
    write_(text);
    return;
  }
  std::string bytes(kReturnAndErase);
  bytes += text;
  write_(bytes);
  shown_.reset();
  changed_.notify_all();
}

void StatusLine::finish() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!finished_) {
      finished_ = true;
      if (shown_) write_(kReturnAndErase);
      shown_.reset();
      changed_.notify_all();
    }
  }
  if (ticker_.joinable() && ticker_.get_id() != std::this_thread::get_id()) ticker_.join();
}

void StatusLine::pump() {
  std::lock_guard<std::mutex> lock(mu_);
  drawLocked(now_());
}

std::string StatusLine::wantedLocked() const {
  std::string text = signingIn_.empty() ? phase_ : "signing in with " + signingIn_;
  size_t columns = columns_ ? columns_() : 0;
  if (columns > 1 && text.size() > columns - 1) text.resize(columns - 1);
  return text;
}

// True when nothing is left to draw; false when a draw waits for the
// interval.
bool StatusLine::drawLocked(Clock::time_point now) {
  if (finished_) return true;
  std::string wanted = wantedLocked();
  if (wanted == shown_.value_or("")) return true;
  if (lastDraw_ && now - *lastDraw_ < kInterval) return false;
  std::string bytes(wanted.empty() ? "" : "\r");
  bytes += wanted.empty() ? kReturnAndErase : std::string_view(wanted);
  if (!wanted.empty()) bytes += "\x1b[K";
  write_(bytes);
  if (wanted.empty()) {
    shown_.reset();
  } else {
    shown_ = std::move(wanted);
  }
  lastDraw_ = now;
  return true;
}

void StatusLine::tick() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!finished_) {
    if (!drawLocked(now_())) {
      changed_.wait_until(lock, *lastDraw_ + kInterval);
    } else if (shown_) {
      // The window may change size under a shown line.
      changed_.wait_for(lock, kInterval);
    } else {
      changed_.wait(lock);
    }
  }
}

bool wantsStatusLine(int fd, const Environment& env) {
  if (::isatty(fd) != 1) return false;
  std::string term = env.get("TERM");
  return !term.empty() && term != "dumb";
}

size_t terminalColumns(int fd) {
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace cfg
