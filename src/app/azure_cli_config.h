// The Azure CLI's configuration as az itself sees it: the file `config` in
// its directory (app/azure_cli_dir.h), read by configparser's rules
// (app/cli_config_file.h), under the environment: AZURE_<SECTION>_<OPTION>
// (upper case), when set, wins over the file, even when empty, as the CLI's
// configuration library has it. `[cloud] name` is the active cloud,
// `[defaults] group` and `web` the defaults of `az configure --defaults`.
// Immutable once loaded; safe to share across threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/azure_cli_dir.h"
#include "app/cli_config_file.h"
#include "core/environment.h"
#include "core/result.h"

namespace cfg {

// A value and where it came from, for messages: the variable's name
// ("AZURE_CLOUD_NAME") or the file's path.
struct CliConfigValue {
  std::string value;
  std::string source;
};

class AzureCliConfig {
 public:
  // Reads the file once. No home directory, no directory or no file: a
  // configuration of the environment alone. Fails, as az does at start,
  // with "cannot read PATH: ..." (a file that cannot be read, or is no
  // regular file) or "cannot parse PATH: line N: ...".
  static Result<AzureCliConfig> load(const Environment& env, const PasswordHome& passwordHome);

  // The value az's `config.get(section, option)` gives: the environment's,
  // else the file's; nullopt when neither has one. Fails when the file's
  // value cannot be interpolated ("cannot parse PATH: the value of ...").
  Result<std::optional<CliConfigValue>> get(std::string_view section,
                                            std::string_view option) const;

  // "AZURE_" + SECTION + "_" + OPTION, in ASCII upper case.
  static std::string variableName(std::string_view section, std::string_view option);

 private:
  Environment env_;
  std::string path_;                   // empty when there is no directory
  std::optional<CliConfigFile> file_;  // nullopt when there is no file
};

}  // namespace cfg
