// A project file, cfgpull.toml: defaults at the top and one table per
// target under [target.NAME], each key a long flag name. Reading it checks
// everything the file alone can get wrong (syntax, unknown keys, types,
// values the flags would refuse, a target without an app, bad names) and
// keeps the targets in the file's order; what depends on the command line
// as well (a missing resource group, two targets writing one file) is
// checked when the targets are planned (project/target_plan.h).
// Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace cfg {

inline constexpr std::string_view kProjectFileName = "cfgpull.toml";

// A place in the file, counted from 1 as editors show it.
struct SourcePosition {
  size_t line = 0;
  size_t column = 0;
};

// "LINE:COL: reason", the form every fault of the file is reported in.
Error errorAt(SourcePosition at, std::string_view reason);

// What the file, or the command line in its stead, says for one target;
// an unset member was not said.
struct ProjectSettings {
  std::optional<std::string> app;
  std::optional<std::string> resourceGroup;
  std::optional<std::string> subscription;
  std::optional<std::string> slot;
  std::optional<std::string> cloud;
  std::optional<std::string> format;
  std::optional<std::string> output;
  std::optional<bool> raw;
  std::optional<bool> connectionStrings;
  std::optional<bool> strict;
  std::optional<std::vector<std::string>> only;
  std::optional<std::vector<std::string>> exclude;
};

// `over`'s members where it has them, `under`'s elsewhere.
ProjectSettings overlay(const ProjectSettings& under, const ProjectSettings& over);

struct ProjectTarget {
  std::string name;
  ProjectSettings settings;  // the target's own keys over the file's defaults
  SourcePosition header;     // of [target.NAME]
  SourcePosition outputAt;   // of its output value, when it has one
};

struct Project {
  std::string path;  // as found from the current directory, or as given
  ProjectSettings defaults;
  std::vector<ProjectTarget> targets;  // in the order the file has them
};

// Whether a target may be called `name` (a word the command line can take
// and a heading shows as it is): letters, digits, '-' and '_', not
// starting with '-'.
bool validTargetName(std::string_view name);

// The file's text read; `path` is kept for the messages. Faults come back
// as errorAt's "LINE:COL: reason".
Result<Project> readProject(std::string_view text, std::string path);

}  // namespace cfg
