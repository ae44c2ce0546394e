#include "project/init_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "core/os_error.h"
#include "core/unique_fd.h"
#include "core/write_all.h"
#include "project/toml.h"

namespace cfg {

namespace {

void put(toml::table& table, std::string_view key, const std::optional<std::string>& value) {
  if (value) table.insert(key, *value);
}

void put(toml::table& table, std::string_view key, const std::optional<bool>& value) {
  if (value) table.insert(key, *value);
}

void put(toml::table& table, std::string_view key,
         const std::optional<std::vector<std::string>>& values) {
  if (!values) return;
  toml::array array;
  for (const std::string& v : *values) array.push_back(v);
  table.insert(key, std::move(array));
}

}  // namespace

std::string projectFileText(const ProjectSettings& given) {
  toml::table top;
  put(top, "resource-group", given.resourceGroup);
  put(top, "subscription", given.subscription);
  put(top, "cloud", given.cloud);

  toml::table target;
  put(target, "app", given.app);
  put(target, "slot", given.slot);
  put(target, "format", given.format);
  put(target, "output", given.output);
  put(target, "raw", given.raw);
  put(target, "connection-strings", given.connectionStrings);
  put(target, "strict", given.strict);
  put(target, "only", given.only);
  put(target, "exclude", given.exclude);
  toml::table targets;
  targets.insert(*given.app, std::move(target));
  top.insert("target", std::move(targets));

  // Basic strings only, every control character escaped: what an editor
  // shows is what cfgpull reads.
  std::ostringstream text;
  text << "# cfgpull's project: `cfgpull` in this directory or below exports every target.\n"
       << "# Keys are the long flag names; a key at the top applies to every target.\n"
       << toml::toml_formatter(top, toml::format_flags::allow_unicode_strings) << "\n";
  return text.str();
}

Status createProjectFile(const std::string& path, const std::string& text) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    if (errno == EEXIST) return Error(path + " exists already");
    return pathError("open", path, errno);
  }
  Status written = writeAll(fd.get(), path, text);
  if (written && ::close(fd.release()) != 0) written = pathError("close", path, errno);
  if (!written) ::unlink(path.c_str());
  return written;
}

}  // namespace cfg
