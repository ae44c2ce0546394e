#include "envfile/local_settings_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "core/os_error.h"
#include "core/read_all.h"
#include "core/unique_fd.h"
#include "envfile/env_name.h"
#include "json/parse.h"
#include "json/rewrite.h"

namespace cfg {

namespace {

using Json = JsonValue;

constexpr std::string_view kLeftAlone = "; the file is left as it is";

const char* kindOf(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a string";
    default:
      return "a number";
  }
}

Error refused(std::string why) { return Error(why + std::string(kLeftAlone)); }

// The members of an existing section, or a refusal when it is not an object.
Result<std::map<std::string, Json>> section(const Json& file, const char* name) {
  std::map<std::string, Json> out;
  auto it = file.find(name);
  if (it == file.end()) return out;
  if (!it->is_object()) {
    return refused(std::string("its \"") + name + "\" is " + kindOf(*it) + ", not an object");
  }
  for (const auto& item : it->items()) out[item.key()] = item.value();
  return out;
}

Json asObject(const std::map<std::string, Json>& entries) {
  Json out = Json::object();
  for (const auto& [key, value] : entries) out[key] = value;
  return out;
}

}  // namespace

std::optional<std::string> localSettingsNameSkipReason(const Setting& s) {
  if (s.connection) return std::nullopt;
  if (environmentNameFault(s.name)) return "not an environment variable name";
  return std::nullopt;
}

Result<std::string> buildLocalSettings(const SettingList& records,
                                       const std::optional<std::string_view>& existing) {
  Json file = Json::object();
  if (existing) {
    std::string_view text = *existing;
    // Editors on Windows may start the file with a byte order mark, which
    // Core Tools reads past.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Result<Json> parsed = parseJsonForRewrite(text, kMaxExistingDepth);
    if (!parsed) {
      if (parsed.error().message().rfind("nested deeper", 0) == 0) {
        return refused("the existing file is " + parsed.error().message());
      }
      return refused("the existing file is not JSON");
    }
    file = std::move(*parsed);
    if (!file.is_object()) {
      return refused(std::string("the existing file holds ") + kindOf(file) + ", not an object");
    }
    if (auto it = file.find("IsEncrypted"); it != file.end()) {
      if (*it == true) {
        return Error(
            "the existing file is encrypted (\"IsEncrypted\": true) with a key only Azure "
            "Functions Core Tools can use; \"func settings decrypt\" turns it back into plain "
            "text" +
            std::string(kLeftAlone));
      }
      if (!it->is_boolean()) {
        return refused(std::string("its \"IsEncrypted\" is ") + kindOf(*it) +
                       ", not true or false");
      }
    }
  }

  Result<std::map<std::string, Json>> values = section(file, "Values");
  if (!values) return values.error();
  Result<std::map<std::string, Json>> connections = section(file, "ConnectionStrings");
  if (!connections) return connections.error();
  bool hadConnections = file.contains("ConnectionStrings");

  for (const Setting& s : records) {
    if (s.connection) {
      const std::string& type = s.connection->type;
      (*connections)[s.connection->name] =
          Json{{"ConnectionString", s.value}, {"ProviderName", type.empty() ? "Custom" : type}};
    } else {
      (*values)[s.name] = s.value;
    }
  }

  // Members the file has keep their place; operator[] appends the others.
  file["IsEncrypted"] = false;
  file["Values"] = asObject(*values);
  if (hadConnections || !connections->empty()) file["ConnectionStrings"] = asObject(*connections);
  return dumpJsonForRewrite(file) + "\n";
}

Result<std::optional<std::string>> readExistingFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return pathError("open", path, errno);
  }
  UniqueFd file(fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return pathError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return std::optional<std::string>();
  std::string text;
  // One byte over the bound is enough to tell; a sparse file of gigabytes
  // is never read whole.
  if (int err = readAll(file.get(), kMaxExistingBytes, text)) return pathError("read", path, err);
  return std::optional<std::string>(std::move(text));
}

namespace {

// The existing file's text, refused when it is over the bound.
Result<std::optional<std::string>> existingText(const std::string& path) {
  Result<std::optional<std::string>> existing = readExistingFile(path);
  if (!existing) return wrapError("reading the existing file", existing.error());
  if (*existing && (*existing)->size() > kMaxExistingBytes) {
    return refused("the existing file is larger than " + std::to_string(kMaxExistingBytes) +
                   " bytes");
  }
  return existing;
}

}  // namespace

Result<std::string> localSettingsContent(const SettingList& records, const FormatTarget& target) {
  if (target.path.empty()) return buildLocalSettings(records, std::nullopt);
  Result<std::optional<std::string>> existing = existingText(target.path);
  if (!existing) return existing.error();
  return buildLocalSettings(records, *existing);
}

Status checkExistingLocalSettings(const std::string& path) {
  Result<std::optional<std::string>> existing = existingText(path);
  if (!existing) return existing.error();
  if (!*existing) return {};
  Result<std::string> merged = buildLocalSettings({}, *existing);
  if (!merged) return merged.error();
  return {};
}

}  // namespace cfg
