// The directory part of a path, cleaned lexically as the tool's file names
// are everywhere: repeated slashes collapsed, "." and ".." elements resolved,
// no trailing slash except for the root; "." when the path has no slash.
// Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/clean_path.h"

namespace cfg {

// "config/.env" -> "config", ".env" -> ".", "" -> ".", "/.env" -> "/".
std::string pathDir(std::string_view path);

}  // namespace cfg
