// Reads the resource ID of an App Service app or slot, as the portal and
// az show it:
//   /subscriptions/SUB/resourceGroups/GROUP/providers/Microsoft.Web/sites/APP[/slots/SLOT]
// The fixed segments match without ASCII letter case, as Resource Manager
// matches them; the names are kept as written. Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cfg {

struct WebAppId {
  std::string subscription;
  std::string resourceGroup;
  std::string app;
  std::string slot;  // empty: the production slot
};

// The form, for messages.
inline constexpr std::string_view kWebAppIdForm =
    "/subscriptions/SUBSCRIPTION/resourceGroups/GROUP/providers/Microsoft.Web/sites/APP"
    "[/slots/SLOT]";

// nullopt unless `id` has that form with no name empty.
std::optional<WebAppId> parseWebAppId(std::string_view id);

}  // namespace cfg
