// `cfgpull init`: a new cfgpull.toml for one app, from the flags given. The
// resource group, subscription and cloud stand at the top as defaults for
// every target; one target named after the app holds the app and its own
// keys. Strings are written by the TOML library, so that any byte of a
// value reads back the same. Safe from any thread.
#pragma once

#include <string>

#include "core/result.h"
#include "project/project_file.h"

namespace cfg {

// The file's text; `given.app` is set and a valid target name.
std::string projectFileText(const ProjectSettings& given);

// Creates `path` with `text`, never replacing a file that exists (that is
// "FILE exists already"); a file that could not be written whole is
// removed again.
Status createProjectFile(const std::string& path, const std::string& text);

}  // namespace cfg
