// Finds the Azure subscription to list the web app in: the one --subscription
// names (by id, or by name in the Azure CLI profile), else
// AZURE_SUBSCRIPTION_ID when it is set and not empty, else the default
// subscription of the Azure CLI profile, $AZURE_CONFIG_DIR/azureProfile.json
// when AZURE_CONFIG_DIR is set and not empty, else ~/.azure/azureProfile.json.
// Reads only the System's environment and password database, and that
// file. Safe from any thread (it shares nothing between calls).
#pragma once

#include <string>
#include <string_view>

#include "app/system.h"
#include "core/result.h"

namespace cfg {

// The id, returned exactly as its source holds it (it may be empty), or one
// of: "cannot find home directory: ...", "cannot read <path>: ... (run 'az
// login' first)", "cannot parse <path>: ...", "no default subscription found
// in <path> (run 'az account set')" ("no default subscription of <cloud>
// found ..." when other clouds have one). The profile's default is that of
// the cloud in use (`sys.cloud`), since the Azure CLI keeps one default per
// cloud. The home directory is $HOME, or the password database's entry when
// $HOME is unset or empty. Of the environment it reads
// AZURE_SUBSCRIPTION_ID, AZURE_CONFIG_DIR and HOME; an empty value counts
// as unset.
Result<std::string> detectSubscription(const System& sys);

// The profile step of detectSubscription on the file's bytes: an optional
// UTF-8 byte-order mark, then the JSON document; the first entry marked
// "isDefault" among those whose "environmentName" is `cloud` (an entry
// without one counts for every cloud). `path` names the file in the
// "cannot parse" and "no default subscription" errors. Pure.
Result<std::string> defaultSubscriptionIn(std::string_view content, const std::string& path,
                                          std::string_view cloud);

// True for the 8-4-4-4-12 hexadecimal form of a subscription id.
bool isSubscriptionId(std::string_view text);

// The subscription that --subscription names, before and instead of every
// other source: an id is returned as it is; anything else is a name, looked
// up, among the entries of the System's cloud, in the profile
// detectSubscription reads (same path, same errors for the home directory,
// reading and parsing).
Result<std::string> chosenSubscription(std::string_view idOrName, const System& sys);

// The lookup by name on the profile's bytes: the id of the one entry whose
// "name" equals `name` without regard to ASCII letter case, among the
// entries of `cloud` (an entry without "environmentName" counts for every
// cloud). Fails with "no subscription named %q in <path> (run 'az account
// list')" or "N subscriptions named %q in <path> (name it by its id)". Pure.
Result<std::string> subscriptionNamedIn(std::string_view content, const std::string& path,
                                        std::string_view name, std::string_view cloud);

}  // namespace cfg
