// The run's last step before the summary: the records in the chosen format,
// to the output file or, for "-o -", to standard output. Runs on the run
// sequence's thread, after resolution has ended.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/run_sequence.h"
#include "app/setting.h"
#include "core/result.h"

namespace cfg {

// What the messages call the output: the path as given, or "standard output".
std::string outputTarget(const RunArgs& args);

// Dotenv to a file goes through `writeEnv` exactly as without the newer
// flags; everything else is built here and handed to `writeFile` or
// `writeStdout`.
Status writeOutput(const RunArgs& args, const SettingList& records, const RunDeps& deps);

// Removes the records the shell format cannot carry (envfile/shell_format.h),
// one line on `writeErr` for each, and takes them out of `references` when
// they were references.
void dropWhatTheShellCannotCarry(SettingList& records, size_t& references,
                                 const std::function<void(std::string_view)>& writeErr);

}  // namespace cfg
