#include "app/subscription.h"

#include <string_view>
#include <utility>
#include <vector>

#include "app/azure_cli_dir.h"
#include "core/clean_path.h"
#include "core/quote.h"
#include "http/message.h"
#include "json/decoder.h"

namespace cfg {

namespace {

// The part of the Azure CLI profile that the tool reads.
struct azureSubscription {
  std::string ID;
  bool IsDefault = false;
  std::string EnvironmentName;
};

// As the Azure CLI keeps them, each cloud's subscriptions apart; an entry
// without a cloud counts for every cloud.
bool ofCloud(std::string_view environmentName, std::string_view cloud) {
  return environmentName.empty() || environmentName == cloud;
}

struct azureProfile {
  std::vector<azureSubscription> Subscriptions;
};

// Far above any real profile (some 30,000 subscriptions), and a bound on
// what a path that never ends (a link to /dev/zero) can make us hold.
constexpr size_t kMaxProfileBytes = size_t{16} << 20;

// What a lookup by name reads of each entry. Its own decode, so that a
// profile the default lookup accepts stays accepted whatever its names.
struct namedSubscription {
  std::string ID;
  std::string Name;
  std::string EnvironmentName;
};

Status decodeNames(std::string_view text, std::vector<namedSubscription>& entries) {
  return decodeJson(text, [&](JsonDecoder& d, const JsonValue& v) {
    d.object(v, {{"subscriptions", [&](const JsonValue& list) {
                    d.array(list, entries, [&](const JsonValue& e, namedSubscription& s) {
                      d.object(e, {{"id", &s.ID},
                                   {"name", &s.Name},
                                   {"environmentName", &s.EnvironmentName}});
                    });
                  }}});
  });
}

std::string_view withoutBom(std::string_view content) {
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  return content;
}

// The profile's path and bytes, with the errors of the default lookup.
Result<std::pair<std::string, std::string>> readProfile(const System& sys) {
  Result<std::string> configDir = azureCliDirectory(sys.env, sys.passwordHome);
  if (!configDir.ok()) return wrapError("cannot find home directory", configDir.error());
  std::string path = cleanPath(*configDir + "/azureProfile.json");

  Result<std::string> content = readWholeFile(path, kMaxProfileBytes);
  if (!content.ok()) {
    return Error(
        "cannot read " + path + ": " + content.error().message() + " (run 'az login' first)",
        content.error());
  }
  return std::make_pair(std::move(path), std::move(*content));
}

Status decodeProfile(std::string_view text, azureProfile& profile) {
  return decodeJson(text, [&](JsonDecoder& d, const JsonValue& v) {
    d.object(
        v,
        {{"subscriptions", [&](const JsonValue& list) {
            d.array(list, profile.Subscriptions, [&](const JsonValue& e, azureSubscription& s) {
              // A cloud that is no text counts as none, so
              // that no profile read before fails now.
              auto cloud = [&s](const JsonValue& name) {
                if (name.is_string()) s.EnvironmentName = name.get<std::string>();
              };
              d.object(e, {{"id", &s.ID}, {"isDefault", &s.IsDefault}, {"environmentName", cloud}});
            });
          }}});
  });
}

}  // namespace

Result<std::string> detectSubscription(const System& sys) {
  std::string fromEnv = sys.env.get("AZURE_SUBSCRIPTION_ID");
  if (!fromEnv.empty()) return fromEnv;

  Result<std::pair<std::string, std::string>> profile = readProfile(sys);
  if (!profile.ok()) return profile.error();
  return defaultSubscriptionIn(profile->second, profile->first, sys.cloud->name);
}

Result<std::string> defaultSubscriptionIn(std::string_view content, const std::string& path,
                                          std::string_view cloud) {
  content = withoutBom(content);

  azureProfile profile;
  if (Status s = decodeProfile(content, profile); !s.ok()) {
    return wrapError("cannot parse " + path, s.error());
  }
  bool otherCloudsDefault = false;
  for (const azureSubscription& sub : profile.Subscriptions) {
    if (!sub.IsDefault) continue;
    if (ofCloud(sub.EnvironmentName, cloud)) return sub.ID;
    otherCloudsDefault = true;
  }
  // Another cloud's default is not this one's: sending its id to this
  // cloud's Resource Manager would name a subscription the user did not choose.
  std::string of = otherCloudsDefault ? " of " + std::string(cloud) : "";
  return Error("no default subscription" + of + " found in " + path + " (run 'az account set')");
}

bool isSubscriptionId(std::string_view text) {
  constexpr std::string_view kShape = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
  if (text.size() != kShape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (kShape[i] == '-' ? c != '-' : !hex) return false;
  }
  return true;
}

Result<std::string> chosenSubscription(std::string_view idOrName, const System& sys) {
  if (isSubscriptionId(idOrName)) return std::string(idOrName);
  Result<std::pair<std::string, std::string>> profile = readProfile(sys);
  if (!profile.ok()) return profile.error();
  return subscriptionNamedIn(profile->second, profile->first, idOrName, sys.cloud->name);
}

Result<std::string> subscriptionNamedIn(std::string_view content, const std::string& path,
                                        std::string_view name, std::string_view cloud) {
  std::vector<namedSubscription> entries;
  if (Status s = decodeNames(withoutBom(content), entries); !s.ok()) {
    return wrapError("cannot parse " + path, s.error());
  }
  const namedSubscription* found = nullptr;
  size_t matches = 0;
  for (const namedSubscription& entry : entries) {
    if (!ofCloud(entry.EnvironmentName, cloud)) continue;
    if (!equalsIgnoreCase(entry.Name, name)) continue;
    if (++matches == 1) found = &entry;
  }
  if (matches == 0) {
    return Error("no subscription named " + quoteText(name) + " in " + path +
                 " (run 'az account list')");
  }
  if (matches > 1) {
    return Error(std::to_string(matches) + " subscriptions named " + quoteText(name) + " in " +
                 path + " (name it by its id)");
  }
  return found->ID;
}
}  // namespace cfg
