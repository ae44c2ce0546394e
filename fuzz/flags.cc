// The command line: the input, split at NUL bytes into arguments, goes
// through flag parsing, help, version and the check of --app and --rg.
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = cfg::fuzz::text(data, size);
  std::vector<std::string> args;
  while (!in.empty()) {
    size_t nul = in.find('\0');
    args.emplace_back(in.substr(0, nul));
    in = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);
  }
  std::string out, err;
  cfg::Output o{[&](std::string_view s) { out += s; }, [&](std::string_view s) { err += s; }};
  cfg::CommandLine cl = cfg::acceptCommandLine(args, "1.0.2", "11", o);

  // A run goes ahead only with both names; every other outcome has said why.
  if (!cl.exitStatus) {
    cfg::fuzz::require(!cl.app.empty() && !cl.rg.empty(), "a run without --app or --rg");
    cfg::fuzz::require(out.empty() && err.empty(), "a run that printed");
  } else {
    cfg::fuzz::require(*cl.exitStatus >= 0 && *cl.exitStatus <= 2, "an unknown status");
    cfg::fuzz::require(!out.empty() || !err.empty(), "an end without a word");
  }
  return 0;
}
