#include "app/write_output.h"

#include <algorithm>

#include "core/quote.h"
#include "envfile/atomic_write.h"

namespace cfg {

namespace {

bool toStdout(const CommandLine& args) { return args.o == "-"; }

}  // namespace

std::string outputTarget(const CommandLine& args) {
  return toStdout(args) ? "standard output" : args.o;
}

Status writeOutput(const CommandLine& args, const OutputFormat& format, const SettingList& records,
                   const System& sys, const RunDeps& deps) {
  // A path into the process's descriptors is a stream for every format:
  // nothing there is merged.
  bool stream = toStdout(args) || isStreamPath(args.o);
  FormatTarget target{args.raw, stream ? std::string() : args.o};
  Result<std::string> content = format.build(records, target);
  if (!content) return content.error();
  return toStdout(args) ? deps.writeStdout(*content) : deps.writeFile(sys, args.o, *content);
}

std::optional<std::string> unwritableName(const OutputFormat& format, const Setting& s) {
  if (!format.unwritableName) return std::nullopt;
  return format.unwritableName(s);
}

size_t dropWhatTheFormatCannotCarry(const OutputFormat& format, SettingList& records,
                                    size_t& secrets,
                                    const std::function<void(std::string_view)>& writeErr) {
  if (!format.unwritableValue) return 0;
  return std::erase_if(records, [&](const Setting& s) {
    std::optional<std::string> reason = format.unwritableValue(s);
    if (!reason) return false;
    writeErr(skipLine(s.name, *reason));
    if (s.secret) --secrets;
    return true;
  });
}

std::string skipLine(std::string_view name, std::string_view reason) {
  return "  " + quoteText(name) + " (skipped: " + std::string(reason) + ")\n";
}

}  // namespace cfg
