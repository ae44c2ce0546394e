#include "app/active_cloud.h"

#include <optional>
#include <string>

#include "app/azure_cli_config.h"
#include "core/quote.h"

namespace cfg {

Result<const Cloud*> chooseCloud(std::string_view flag, const Environment& env,
                                 const PasswordHome& passwordHome) {
  if (!flag.empty()) {
    if (const Cloud* cloud = findCloud(flag)) return cloud;
    return Error("unknown cloud " + quoteText(flag));
  }
  Result<AzureCliConfig> config = AzureCliConfig::load(env, passwordHome);
  if (!config.ok()) return config.error();
  Result<std::optional<CliConfigValue>> name = config->get("cloud", "name");
  if (!name.ok()) return name.error();
  if (!*name || (*name)->value.empty()) return &publicCloud();
  // az knows a cloud by its exact name; any other spelling is one it does
  // not know.
  for (const Cloud& cloud : knownClouds()) {
    if (cloud.name == (*name)->value) return &cloud;
  }
  return Error("the Azure CLI's active cloud " + quoteText((*name)->value) + " in " +
               (*name)->source + " is not one of " + knownCloudNames());
}

}  // namespace cfg
