// A run of many targets of a project in one process: one sign-in per
// cloud, the listings of every target at once (at most 8 Resource Manager
// requests in flight; each request still waits out 429 and Retry-After
// by the retry rules), every reference of every target in the one pool of
// resolutions, then each target checked (--strict), written and summed up
// on its own. A target that fails does not stop the others. Each target's
// lines, its failure included, come under a heading line, in the targets'
// order, and a last line counts what was written. Runs on the calling
// thread, with workers of its own during the listings; call once per
// process (it registers the console interrupt).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/run_sequence.h"
#include "app/system.h"
#include "cli/command_line.h"

namespace cfg {

inline constexpr size_t kMaxListingsInFlight = 8;

struct TargetJob {
  std::string name;  // the project's name for it
  // Its values in the command line's shape: app, rg, o (where it writes),
  // format, slot and the rest; verbose and quiet are the run's.
  CommandLine args;
};

// "[api] shop-api (staging)", or "[api] shop-api" for production.
std::string targetHeading(const TargetJob& job);

// Returns the process's exit status: 1 when any target failed, else 0.
int runTargets(const std::vector<TargetJob>& jobs, const System& sys, const RunDeps& deps);

}  // namespace cfg
