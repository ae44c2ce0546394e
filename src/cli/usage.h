// The help text: what the tool does, its flags, how it signs in and finds
// the subscription, the output format, examples. It is the tool's only help
// output and goes to standard error in one write. Safe from any thread.
#pragma once

#include <string_view>

#include "cli/output.h"

namespace cfg {

std::string_view usageText();

// Writes the help text to `out.err` as one write.
void printUsage(const Output& out);

}  // namespace cfg
