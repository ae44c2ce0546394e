#include "envfile/atomic_write.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "core/os_error.h"
#include "core/termination.h"
#include "core/unique_fd.h"
#include "core/write_all.h"
#include "envfile/path_dir.h"
#include "envfile/stdout_write.h"

namespace cfg {

namespace {

constexpr int kMaxNameAttempts = 10000;
constexpr int kMaxLinks = 40;  // as the kernel follows at most
constexpr char kTempPrefix[] = ".env.tmp.";

// The temporary file from creation on: closed if still open and removed on
// the way out, unless it has been renamed into place. `base` is its name in
// the directory `dir`, `name` the one messages show.
struct TempFile {
  const EnvWriteOps& ops;
  int dir;
  std::string base;
  std::string name;
  int fd = -1;
  bool renamed = false;

  ~TempFile() {
    if (fd >= 0) (void)ops.close(fd);
    if (!renamed) (void)removeTempFileAt(dir, base.c_str());
  }
};

const char* fileKind(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a directory";
  return "a special file";
}

// The rename would put a regular file in place of a device, a pipe or a
// socket at the path, or in place of a link to one of them or to a
// directory; such a target is refused before anything is created. A link
// to a regular file, a dangling link and a missing path are replaced as
// usual, and a directory itself is left to the rename, which refuses it.
Status checkTarget(int dir, const std::string& base, const std::string& path) {
  struct stat st {};
  if (::fstatat(dir, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  bool link = S_ISLNK(st.st_mode);
  if (link && ::fstatat(dir, base.c_str(), &st, 0) != 0) return {};
  if (S_ISREG(st.st_mode) || (!link && S_ISDIR(st.st_mode))) return {};
  return Error(path + (link ? " leads to " : " is ") + fileKind(st.st_mode) +
               ", not a regular file");
}

// A last element that names an entry of its directory, as "" (after a
// trailing slash), "." and ".." do not.
bool namesEntry(const std::string& base) { return !base.empty() && base != "." && base != ".."; }

bool sameFile(const struct stat& a, const char* path) {
  struct stat b {};
  return ::stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `dir` is this process's own table of descriptors in /proc.
bool isOwnDescriptorTable(int dir) {
  struct statfs fs {};
  struct stat st {};
  if (::fstatfs(dir, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC || ::fstat(dir, &st) != 0) {
    return false;
  }
  return sameFile(st, "/proc/self/fd") || sameFile(st, "/proc/thread-self/fd");
}

std::optional<int> descriptorNumber(const std::string& base) {
  if (base.empty() || base.size() > 9) return std::nullopt;
  int n = 0;
  for (char c : base) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The descriptor of this process that `base` in `dir` leads to through
// /proc/self/fd, directly or by links (/dev/stdout, /dev/fd/3); nullopt
// when it leads elsewhere. Each link is followed from the directory that
// holds it, as the kernel would.
std::optional<int> streamDescriptor(int dir, std::string base) {
  UniqueFd held;
  for (int links = 0;; ++links) {
    if (isOwnDescriptorTable(dir)) return descriptorNumber(base);
    if (links == kMaxLinks || !namesEntry(base)) return std::nullopt;
    char target[PATH_MAX];
    ssize_t n = ::readlinkat(dir, base.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return std::nullopt;
    PathSplit next = splitPath(std::string_view(target, static_cast<size_t>(n)));
    UniqueFd nextDir(::openat(dir, next.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (nextDir.get() < 0) return std::nullopt;
    held = std::move(nextDir);
    dir = held.get();
    base = std::move(next.base);
  }
}

// The directory's entries, the rename among them, reach the disk; a
// directory that cannot be opened for it (no read permission) or synced (a
// file system without the call) is left to the system's own schedule, since
// the new file is in place either way.
void syncDirectory(const EnvWriteOps& ops, int dir) {
  UniqueFd readable(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.get() >= 0) (void)ops.fsync(readable.get());
}

}  // namespace

EnvWriteOps systemEnvWriteOps(Random random) {
  EnvWriteOps ops;
  ops.random = [random = std::move(random)] {
    return static_cast<uint32_t>(random() * 4294967296.0);
  };
  ops.write = [](int fd, const void* data, size_t size) { return ::write(fd, data, size); };
  ops.close = [](int fd) { return ::close(fd); };
  ops.fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); };
  ops.fsync = [](int fd) { return ::fsync(fd); };
  return ops;
}

namespace {

// The whole replacement; `build` makes the content once the temporary file
// exists.
Status replaceFile(const std::string& path, const std::function<std::string()>& build,
                   const EnvWriteOps& ops) {
  // The directory that holds the target as the kernel resolves the path,
  // opened once: the temporary file is made and renamed relative to it, so
  // that it lands beside the target even when a link precedes a "..", and
  // stays there when the path's directories change meanwhile.
  PathSplit split = splitPath(path);
  UniqueFd dir(::open(split.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  int dirErr = dir.get() < 0 ? errno : 0;
  if (dir.get() >= 0) {
    // A path into this process's descriptors is a stream, written as
    // standard output is; nothing is created beside it.
    if (std::optional<int> stream = streamDescriptor(dir.get(), split.base)) {
      return writeStreamContent(*stream, path, build());
    }
    if (Status s = checkTarget(dir.get(), split.base, path); !s.ok()) {
      return wrapError("checking output file", s.error());
    }
  }

  // Messages name the temporary file beside the target as the tool's file
  // names read everywhere, unless cleaning would resolve a ".." otherwise
  // than the kernel did.
  std::string prefix = hasParentElement(split.dir) ? split.dir : pathDir(path);
  if (prefix.back() != '/') prefix += '/';
  prefix += kTempPrefix;

  std::string name, base;
  int fd = -1;
  for (int attempt = 1;; ++attempt) {
    std::string number = std::to_string(ops.random());
    name = prefix + number;
    base = kTempPrefix + number;
    if (dirErr != 0) return wrapError("creating temp file", pathError("open", name, dirErr));
    do {
      // Registered so that a termination signal removes it (core/termination.h).
      fd = openTempFileAt(dir.get(), base.c_str(), O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) break;
    int err = errno;
    if (err != EEXIST) return wrapError("creating temp file", pathError("open", name, err));
    if (attempt == kMaxNameAttempts) {
      return wrapError("creating temp file",
                       Error("createtemp " + prefix + "*: file already exists"));
    }
  }
  TempFile temp{ops, dir.get(), base, name, fd};

  // On the descriptor, before the first byte: the umask cannot narrow the
  // mode, and no other name for the file is ever involved.
  if (ops.fchmod(temp.fd, 0600) != 0) {
    return wrapError("setting file permissions", pathError("chmod", temp.name, errno));
  }

  std::string content = build();
  {
    FileSizeSignalIgnored overLimitFails;
    if (Status s = writeAll(temp.fd, temp.name, content, ops.write); !s.ok()) {
      return wrapError("writing temp file", s.error());
    }
    // The content is on disk before the rename can make it the target.
    if (ops.fsync(temp.fd) != 0) {
      return wrapError("writing temp file", pathError("fsync", temp.name, errno));
    }
  }

  int closed = ops.close(temp.fd);
  int closeErr = errno;
  temp.fd = -1;  // closed either way, also after EINTR on Linux
  if (closed != 0 && closeErr != EINTR) {
    return wrapError("closing temp file", pathError("close", temp.name, closeErr));
  }

  bool inDir = namesEntry(split.base);
  if (renameTempFileAt(temp.dir, temp.base.c_str(), inDir ? temp.dir : AT_FDCWD,
                       inDir ? split.base.c_str() : path.c_str()) != 0) {
    return wrapError("renaming temp file", linkError("rename", temp.name, path, errno));
  }
  // Once renamed, the name is no longer ours to remove: another writer in
  // the same directory may have drawn it since.
  temp.renamed = true;
  syncDirectory(ops, temp.dir);
  return {};
}

}  // namespace

bool isStreamPath(const std::string& path) {
  PathSplit split = splitPath(path);
  UniqueFd dir(::open(split.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return dir.get() >= 0 && streamDescriptor(dir.get(), split.base).has_value();
}

Status atomicWrite(const std::string& path, std::string_view content, const EnvWriteOps& ops) {
  return replaceFile(
      path, [&] { return std::string(content); }, ops);
}

}  // namespace cfg
