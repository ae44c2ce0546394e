// The run's last step before the summary: the records in the chosen format,
// to the output file or, for "-o -", to standard output, and the skip lines
// for what the format cannot carry. Runs on the run sequence's thread,
// after resolution has ended (the name check, before it).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/run_sequence.h"
#include "cli/command_line.h"
#include "core/result.h"
#include "envfile/output_format.h"
#include "record/setting.h"

namespace cfg {

// What the messages call the output: the path as given, or "standard output".
std::string outputTarget(const CommandLine& args);

// The content `format` builds, handed to `writeStdout` for "-o -" and to
// `writeFile` otherwise; a builder's failure is returned as it is, and then
// nothing is written.
Status writeOutput(const CommandLine& args, const OutputFormat& format, const SettingList& records,
                   const System& sys, const RunDeps& deps);

// Why `format` cannot carry a setting of this name, for its skip line;
// nullopt when it can.
std::optional<std::string> unwritableName(const OutputFormat& format, const Setting& s);

// Removes the records whose values `format` cannot carry (known only once
// references are resolved), one skip line on `writeErr` for each, and
// takes them out of `secrets` when they were Key Vault secrets. Returns how
// many it removed.
size_t dropWhatTheFormatCannotCarry(const OutputFormat& format, SettingList& records,
                                    size_t& secrets,
                                    const std::function<void(std::string_view)>& writeErr);

// "  NAME (skipped: REASON)", the name quoted for the terminal.
std::string skipLine(std::string_view name, std::string_view reason);

}  // namespace cfg
