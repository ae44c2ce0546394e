// Where the command line writes: standard output and standard error, one
// call per write (a line, or the whole help text), so that tests can see
// what went where. Safe from any thread when the functions are.
#pragma once

#include <functional>
#include <string_view>

namespace cfg {

struct Output {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
};

// Unbuffered writes to the process's streams (core/console.h); failed
// writes are ignored.
Output consoleOutput();

}  // namespace cfg
