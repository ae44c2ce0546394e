// What Debian 12's toml++ (3.3) must not be given: a character beyond
// ASCII where the parser asks whether it is whitespace, i.e. outside the
// strings and comments, or first after a line-ending backslash in a
// multi-line string. The library's whitespace test reaches
// __builtin_unreachable() for most such characters (é among them), which
// is undefined behaviour in every build. TOML 1.0 allows such a character
// only in strings and comments, so outside them it is a fault anyway; after
// a line-ending backslash it is refused too. Pure; safe from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "project/project_file.h"

namespace cfg {

// Where the first such character stands (its column counted in characters,
// as the parser counts), or nullopt.
std::optional<SourcePosition> unsafeForTheParser(std::string_view text);

}  // namespace cfg
