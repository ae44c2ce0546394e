// Puts the content on standard output instead of in a file ("-o -"): one
// write of the whole content, repeated only for the rest after a short
// write; no temporary file, no rename. Call from one thread at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/result.h"

namespace cfg {

using WriteCall = std::function<ssize_t(int fd, const void* data, size_t size)>;

// Failures read "write /dev/stdout: <reason>".
Status writeStdoutContent(std::string_view content);
Status writeStdoutContent(std::string_view content, const WriteCall& write);

}  // namespace cfg
