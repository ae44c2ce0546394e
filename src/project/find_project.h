// Finding the project file as git finds its directory: cfgpull.toml in the
// current directory, else in the nearest parent that has one, looking no
// higher than the file system's root or a directory that holds .git (a
// directory or a file: the root of a repository or of a worktree), so that
// a file outside the repository never steers a run inside it.
// Safe from any thread that does not change the current directory.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"

namespace cfg {

// The file's path as reached from the current directory ("cfgpull.toml",
// "../cfgpull.toml", ...), nullopt when there is none, or why the search
// could not be made.
Result<std::optional<std::string>> findProjectFile();

}  // namespace cfg
