// The targets one run exports: those the command line names (all of the
// file's, in its order, when it names none), each with the command line's
// values over its own over the file's defaults, and where it writes as
// reached from the current directory. Faults that need the command line
// to be seen are found here: a target left without a resource group, two
// targets writing one file, a target writing over the project file, a name
// the file does not have. Pure; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"
#include "project/project_file.h"

namespace cfg {

struct PlannedTarget {
  std::string name;
  // app and resourceGroup are set; the other members as far as any layer
  // sets them.
  ProjectSettings settings;
  // Where the content goes: "-" for standard output, else a path that is
  // relative to the current directory (the file's directory prefixed to
  // the file's relative output) or absolute.
  std::string output;
};

// `names` empty: every target. `commandLine` holds what the flags gave;
// its output, when set, is taken as typed, relative to the current
// directory. Errors hold the whole line to print, without its line feed:
// "Failed to read FILE: LINE:COL: ..." for the file's faults, the usage
// fault otherwise; either way the run ends with status 2.
Result<std::vector<PlannedTarget>> planTargets(const Project& project,
                                               const std::vector<std::string>& names,
                                               const ProjectSettings& commandLine);

// The file's target names for a message: "api, worker and functions".
std::string targetNameList(const Project& project);

}  // namespace cfg
