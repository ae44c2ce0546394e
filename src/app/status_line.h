// The status line of a run on a terminal: one line on standard error that
// says what the run waits for ("listing app settings", "signing in with
// AzureCLICredential", "resolving 3 of 10 references"). It is rewritten in
// place with a carriage return and erase-line (ESC [ K) only, at most ten
// times a second, and erased before every regular line, so that what stays
// on the screen is exactly what a pipe gets. Every member is safe from any
// thread; the regular lines of the run must all go through write().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/environment.h"

namespace cfg {

class StatusLine {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{100};

  // The terminal's width in columns now (0: unknown), asked at each draw,
  // since the window may be made narrower or wider at any time.
  using Columns = std::function<size_t()>;

  // `write` gets the bytes for the terminal, each line in one call. A
  // status longer than `columns()` is cut to one column less, so that it
  // never wraps. With `ticker`, a thread of the line's own draws each
  // change as soon as the interval allows, and while a status is shown
  // looks at the width once an interval, so that a narrower window gets a
  // shorter line (when no thread can be started, nothing is drawn);
  // without it only pump() draws.
  StatusLine(std::function<void(std::string_view)> write, Columns columns, bool ticker = true,
             std::function<Clock::time_point()> now = Clock::now);
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // What the run waits for now; the empty text: nothing, and the line is
  // erased at once.
  void setPhase(std::string_view text);
  // The credential source being asked for a token, shown over the phase;
  // empty once it has answered.
  void setSigningIn(std::string_view source);
  // "resolving DONE of TOTAL references" as the phase.
  void setResolving(size_t done, size_t total);

  // A regular line (or lines): the status line is erased in the same
  // write, and drawn again kInterval later at the earliest, so that a
  // last line (a failure, the summary) is not followed by a redraw.
  void write(std::string_view text);

  // Erases the status line for good; later writes go straight through.
  // Ends the ticker.
  void finish();

  // Draws the status line when it differs from what the screen shows and
  // the last draw or regular line is at least kInterval ago.
  void pump();

 private:
  std::string wantedLocked() const;
  bool drawLocked(Clock::time_point now);
  void eraseIfDoneLocked();
  void tick();

  const std::function<void(std::string_view)> write_;
  const Columns columns_;
  const std::function<Clock::time_point()> now_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::string phase_;
  std::string signingIn_;
  std::optional<std::string> shown_;           // what the screen shows, if anything
  std::optional<Clock::time_point> lastDraw_;  // or the last regular line
  bool finished_ = false;
  std::thread ticker_;
};

// True when `fd` is a terminal that takes these controls: isatty, and TERM
// set, not empty and not "dumb".
bool wantsStatusLine(int fd, const Environment& env);

// The terminal's width in columns, 0 when it does not say.
size_t terminalColumns(int fd);

}  // namespace cfg
