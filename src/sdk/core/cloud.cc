#include "core/cloud.h"

#include <iterator>

#include "core/ascii.h"

namespace cfg {

namespace {

// Authorities, Resource Manager endpoints and Key Vault suffixes are those
// of `az cloud show`; the Key Vault resource is the vault suffix's own
// origin, as Key Vault's challenges name it. The Resource Manager scope is
// the endpoint's own origin, which Resource Manager accepts beside the
// older management.core audience: what the tool has always asked for in
// the public cloud, and what the Azure SDK for Python's national-cloud
// samples ask for. App Configuration audiences are those of its SDKs (Java,
// Python) and REST documentation; the store suffixes are the ones those
// SDKs recognise for each cloud (they also know the newer appconfig.azure.cn
// and appconfig.azure.us store hosts).
constexpr Cloud kClouds[] = {
    {"AzureCloud", "https://login.microsoftonline.com/", "https://management.azure.com",
     "https://management.azure.com/.default", ".vault.azure.net",
     "https://vault.azure.net/.default", ".azconfig.io", "https://appconfig.azure.com/.default"},
    {"AzureChinaCloud", "https://login.chinacloudapi.cn/", "https://management.chinacloudapi.cn",
     "https://management.chinacloudapi.cn/.default", ".vault.azure.cn",
     "https://vault.azure.cn/.default", ".azconfig.azure.cn",
     "https://appconfig.azure.cn/.default"},
    {"AzureUSGovernment", "https://login.microsoftonline.us/",
     "https://management.usgovcloudapi.net", "https://management.usgovcloudapi.net/.default",
     ".vault.usgovcloudapi.net", "https://vault.usgovcloudapi.net/.default", ".azconfig.azure.us",
     "https://appconfig.azure.us/.default"},
};

}  // namespace

std::span<const Cloud> knownClouds() { return kClouds; }

const Cloud& publicCloud() { return kClouds[0]; }

const Cloud* findCloud(std::string_view name) {
  for (const Cloud& cloud : kClouds) {
    if (equalsIgnoreCase(cloud.name, name)) return &cloud;
  }
  return nullptr;
}

std::string knownCloudNames() {
  std::string text;
  for (size_t i = 0; i < std::size(kClouds); ++i) {
    if (i > 0) text += i + 1 == std::size(kClouds) ? " or " : ", ";
    text += kClouds[i].name;
  }
  return text;
}

}  // namespace cfg
