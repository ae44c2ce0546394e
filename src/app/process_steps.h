// The run's steps as the program takes them (RunDeps): the subscription
// from --subscription or the default lookup, the default credential chain,
// the resolution of references, the atomic write and standard output, with
// their lines and the status line's phases going to `out`. Each step
// reaches outside only through the System it is given.
#pragma once

#include "app/run_output.h"
#include "app/run_sequence.h"
#include "cli/command_line.h"

namespace cfg {

// `out` must outlive the steps.
RunDeps processSteps(const CommandLine& args, RunOutput& out);

}  // namespace cfg
