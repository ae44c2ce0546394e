#include "app/write_output.h"

#include <algorithm>

#include "core/quote.h"
#include "envfile/shell_format.h"

namespace cfg {

namespace {

bool toStdout(const RunArgs& args) { return args.out == "-"; }

}  // namespace

std::string outputTarget(const RunArgs& args) {
  return toStdout(args) ? "standard output" : args.out;
}

Status writeOutput(const RunArgs& args, const SettingList& records, const RunDeps& deps) {
  if (!toStdout(args) && args.format == OutputFormat::dotenv) {
    return deps.writeEnv(args.out, records, args.raw);
  }
  std::string content = buildContent(records, args.format, args.raw);
  return toStdout(args) ? deps.writeStdout(content) : deps.writeFile(args.out, content);
}

void dropWhatTheShellCannotCarry(SettingList& records, size_t& references,
                                 const std::function<void(std::string_view)>& writeErr) {
  std::erase_if(records, [&](const setting& s) {
    std::optional<std::string> reason = shellSkipReason(s);
    if (!reason) return false;
    writeErr("Skipping " + quoteText(s.name) + ": " + *reason + "\n");
    if (s.secret) --references;
    return true;
  });
}

}  // namespace cfg
