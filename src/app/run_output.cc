/*
 * Sends a run's standard-error lines straight out, or, on a terminal without quiet, through a
 * status line that erases itself first.
 */
#include "app/run_output.h"

#include <unistd.h>

#include "core/console.h"

namespace cfg {

RunOutput::RunOutput(bool quiet, const Environment& env) : writeErr_(writeStderr) {
  if (quiet || !wantsStatusLine(STDERR_FILENO, env)) return;
  status_.emplace(writeStderr, [] { return terminalColumns(STDERR_FILENO); });
  // Captures `this`, so a copy would still write through the original's status line; copying is
  // deleted.
  writeErr_ = [this](std::string_view text) { status_->write(text); };
}

void RunOutput::finish() {
  if (status_) status_->finish();
}

}  // namespace cfg
