#include "cli/output.h"

#include "core/console.h"

namespace cfg {

Output consoleOutput() { return Output{writeStdout, writeStderr}; }

}  // namespace cfg
