#include "app/azure_cli_config.h"

#include <cerrno>
#include <utility>

#include "core/clean_path.h"

namespace cfg {

namespace {

// The file holds a few short sections; this is far above any real one and
// a bound on what a path that never ends can make us hold.
constexpr size_t kMaxConfigBytes = size_t{1} << 20;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

std::string AzureCliConfig::variableName(std::string_view section, std::string_view option) {
  return "AZURE_" + upper(section) + "_" + upper(option);
}

Result<AzureCliConfig> AzureCliConfig::load(const Environment& env,
                                            const PasswordHome& passwordHome) {
  AzureCliConfig config;
  config.env_ = env;
  // Without a home directory there is no file to follow.
  Result<std::string> dir = azureCliDirectory(env, passwordHome);
  if (!dir.ok()) return config;
  config.path_ = cleanPath(*dir + "/config");
  int openErrno = 0;
  Result<std::string> content = readWholeFile(config.path_, kMaxConfigBytes, &openErrno);
  if (!content.ok()) {
    if (openErrno == ENOENT || openErrno == ENOTDIR) return config;
    return Error("cannot read " + config.path_ + ": " + content.error().message(), content.error());
  }
  Result<CliConfigFile> file = CliConfigFile::parse(*content);
  if (!file.ok()) return wrapError("cannot parse " + config.path_, file.error());
  config.file_ = std::move(*file);
  return config;
}

Result<std::optional<CliConfigValue>> AzureCliConfig::get(std::string_view section,
                                                          std::string_view option) const {
  std::string variable = variableName(section, option);
  if (std::optional<std::string> fromEnv = env_.lookup(variable)) {
    return std::optional<CliConfigValue>(CliConfigValue{std::move(*fromEnv), variable});
  }
  if (!file_) return std::optional<CliConfigValue>();
  Result<std::optional<std::string>> fromFile = file_->get(section, option);
  if (!fromFile.ok()) return wrapError("cannot parse " + path_, fromFile.error());
  if (!*fromFile) return std::optional<CliConfigValue>();
  return std::optional<CliConfigValue>(CliConfigValue{std::move(**fromFile), path_});
}

}  // namespace cfg
