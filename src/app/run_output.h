// Where the lines of a run go: on a terminal that takes the controls, and
// without --quiet, through the status line (app/status_line.h), so that it
// can erase itself first; elsewhere straight to standard error. main()
// keeps one for the whole run; its members are safe from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "app/status_line.h"
#include "core/environment.h"

namespace cfg {

class RunOutput {
 public:
  // `env` says whether the terminal takes the controls (TERM).
  RunOutput(bool quiet, const Environment& env);
  RunOutput(const RunOutput&) = delete;
  RunOutput& operator=(const RunOutput&) = delete;

  // Writes a regular line (or lines), in one write.
  const std::function<void(std::string_view)>& writeErr() const { return writeErr_; }
  // The status line; null when the run has none.
  StatusLine* statusLine() { return status_ ? &*status_ : nullptr; }
  // Erases the status line for good and ends its thread: before the
  // command starts, the terminal is as a pipe would have left it.
  void finish();

 private:
  std::optional<StatusLine> status_;
  std::function<void(std::string_view)> writeErr_;
};

}  // namespace cfg
