// Puts an output file in place so that readers of the path see either the
// old file or the whole new one, with permissions 0600, also after a power
// loss: the content goes to "<dir>/.env.tmp.<random>" in the directory that
// holds the target as the kernel resolves the path, set to 0600 on its
// descriptor before the first byte, synced to disk, closed and renamed over
// the target; then the directory is synced. The temporary file is gone
// after every return, and also when the process ends on SIGTERM, SIGHUP or
// SIGQUIT meanwhile. A path that leads into this process's descriptors
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is a stream instead: the content
// goes to that descriptor in one write, as to standard output.
// Call from one thread at a time: while a write runs, the process ignores
// SIGXFSZ (see below); nothing else is shared between calls.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/random.h"
#include "core/result.h"

namespace cfg {

// The calls that the writer makes through a seam, so that a test can choose
// the temporary names or put a fault in. They behave like the system calls
// of the same names, reporting failures through errno.
struct EnvWriteOps {
  std::function<uint32_t()> random;
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  std::function<int(int fd)> close;
  std::function<int(int fd, mode_t mode)> fchmod;
  std::function<int(int fd)> fsync;  // the temporary file, then its directory
};

// The real calls, with temporary names drawn from `random`.
EnvWriteOps systemEnvWriteOps(Random random);

// Puts `content` at `path`.
// A path that is, or links to, something other than a regular file (a
// device, a named pipe; a directory through a link) is refused with
// "checking output file: PATH is a ..., not a regular file"; other
// failures read "creating temp file: ...", "writing temp file: ...",
// "closing temp file: ...", "setting file permissions: ..." or "renaming temp
// file: ...", the system's error attached as the cause; the target is then
// untouched. Up to 10000 random names are tried when a name is taken. A
// write over the file size limit fails with "file too large" instead of
// raising SIGXFSZ. A stream's failures read "write PATH: ...".
Status atomicWrite(const std::string& path, std::string_view content, const EnvWriteOps& ops);

// Whether atomicWrite takes `path` for a stream: it leads into this
// process's descriptors. A format that would merge an existing file treats
// such a path as standard output: what lies behind a descriptor is no file
// of its own (a shell's `> out` has just emptied it).
bool isStreamPath(const std::string& path);

}  // namespace cfg
