// toml++ as the project's files use it: compiled into the files that
// include this header, without exceptions (a parse gives a result, never
// throws), rather than through Debian's shared build, which would bring the
// shared C++ runtime into a program that links its own and throws.
// Include this, never <toml++/toml.h> itself.
//
// The parser's internal assertions are off: version 3.3 asserts what a
// header such as "[.a]" breaks, and then aborts a debug build, where its
// own code right after the assertion reports the fault as a parse error.
#pragma once

#define TOML_ASSERT(expr) static_cast<void>(0)
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_WINDOWS_COMPAT 0
#include <toml++/impl/preprocessor.h>
// A place the library holds unreachable ends the process rather than
// leaving the compiler free to do anything (project/toml_guard.h keeps the
// one known way there out).
#include <cstdlib>
#undef TOML_UNREACHABLE
#define TOML_UNREACHABLE std::abort()
#include <toml++/toml.h>
