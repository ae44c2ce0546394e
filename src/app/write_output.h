// The run's last step before the summary: the records in the chosen format,
// to the output file or, for "-o -", to standard output. Runs on the run
// sequence's thread, after resolution has ended.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/run_sequence.h"
#include "record/setting.h"
#include "core/result.h"

namespace cfg {

// What the messages call the output: the path as given, or "standard output".
std::string outputTarget(const RunArgs& args);

// Dotenv to a file goes through `writeEnv` exactly as without the newer
// flags; everything else is built here and handed to `writeFile` or
// `writeStdout`.
Status writeOutput(const RunArgs& args, const SettingList& records, const RunDeps& deps);

// Why `format` cannot carry a setting of this name, for its progress line;
// nullopt when it can. Dotenv refuses the names no line can hold
// (envfile/env_name.h), shell those that are not shell names; JSON takes
// every name.
std::optional<std::string> unwritableName(OutputFormat format, std::string_view name);

// Removes the records whose values the shell format cannot carry (a NUL
// byte, known only once references are resolved), one line on `writeErr`
// for each, and takes them out of `references` when they were references.
void dropWhatTheShellCannotCarry(SettingList& records, size_t& references,
                                 const std::function<void(std::string_view)>& writeErr);

}  // namespace cfg
