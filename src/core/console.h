// Unbuffered output: each call is one write(2) of the whole text (retried
// only for the rest after a short write), so lines from several threads
// never mix. Failures are ignored. Safe from any thread.
#pragma once

#include <string_view>

namespace cfg {

void writeStderr(std::string_view text);
void writeStdout(std::string_view text);

}  // namespace cfg
