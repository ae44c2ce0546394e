#include "envfile/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "envfile/env_format.h"
#include "core/os_error.h"
#include "envfile/path_dir.h"

namespace cfg {

namespace {

constexpr int kMaxNameAttempts = 10000;

// The temporary file from creation on: closed if still open and removed by
// name on the way out, unless it has been renamed into place.
struct TempFile {
  const EnvWriteOps& ops;
  std::string name;
  int fd = -1;
  bool renamed = false;

  ~TempFile() {
    if (fd >= 0) (void)ops.close(fd);
    if (!renamed) (void)::unlink(name.c_str());
  }
};

Status writeAll(const EnvWriteOps& ops, int fd, const std::string& name, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ops.write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return pathError("write", name, errno);
    }
    if (n == 0) return Error("write " + name + ": unexpected EOF");
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

EnvWriteOps systemEnvWriteOps() {
  EnvWriteOps ops;
  ops.random = [] {
    thread_local std::random_device device;
    return static_cast<uint32_t>(device());
  };
  ops.write = [](int fd, const void* data, size_t size) { return ::write(fd, data, size); };
  ops.close = [](int fd) { return ::close(fd); };
  ops.chmod = [](const char* path, mode_t mode) { return ::chmod(path, mode); };
  return ops;
}

Status atomicWriteEnv(const std::string& path, const SettingList& settings, bool raw) {
  static const EnvWriteOps ops = systemEnvWriteOps();
  return atomicWriteEnv(path, settings, raw, ops);
}

Status atomicWriteEnv(const std::string& path, const SettingList& settings, bool raw,
                      const EnvWriteOps& ops) {
  std::string prefix = pathDir(path);
  if (prefix.back() != '/') prefix += '/';
  prefix += ".env.tmp.";

  std::string name;
  int fd = -1;
  for (int attempt = 1;; ++attempt) {
    name = prefix + std::to_string(ops.random());
    do {
      fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) break;
    int err = errno;
    if (err != EEXIST) return wrapError("creating temp file", pathError("open", name, err));
    if (attempt == kMaxNameAttempts) {
      return wrapError("creating temp file",
                       Error("createtemp " + prefix + "*: file already exists"));
    }
  }
  TempFile temp{ops, name, fd};

  std::string content = buildEnvContent(settings, raw);
  if (Status s = writeAll(ops, temp.fd, temp.name, content); !s.ok()) {
    return wrapError("writing temp file", s.error());
  }

  int closed = ops.close(temp.fd);
  int closeErr = errno;
  temp.fd = -1;  // closed either way, also after EINTR on Linux
  if (closed != 0 && closeErr != EINTR) {
    return wrapError("closing temp file", pathError("close", temp.name, closeErr));
  }

  if (ops.chmod(temp.name.c_str(), 0600) != 0) {
    return wrapError("setting file permissions", pathError("chmod", temp.name, errno));
  }

  if (::rename(temp.name.c_str(), path.c_str()) != 0) {
    return wrapError("renaming temp file", linkError("rename", temp.name, path, errno));
  }
  // Once renamed, the name is no longer ours to remove: another writer in
  // the same directory may have drawn it since.
  temp.renamed = true;
  return {};
}

}  // namespace cfg
