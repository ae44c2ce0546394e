#include "cli/resource_id.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace cfg {
namespace {

const std::string kSite =
    "/subscriptions/00000000-0000-0000-0000-000000000001/resourceGroups/My-RG/providers/"
    "Microsoft.Web/sites/my-api";

TEST(ParseWebAppId, SitesAndSlots) {
  struct Case {
    std::string id;
    std::optional<WebAppId> want;
  };
  const WebAppId site{"00000000-0000-0000-0000-000000000001", "My-RG", "my-api", ""};
  const std::vector<Case> cases = {
      {kSite, site},
      {kSite + "/slots/Staging", WebAppId{site.subscription, "My-RG", "my-api", "Staging"}},
      // The fixed words in any letter case, as Resource Manager reads them;
      // the names as written.
      {"/SUBSCRIPTIONS/s/RESOURCEGROUPS/g/PROVIDERS/microsoft.web/SITES/a/SLOTS/x",
       WebAppId{"s", "g", "a", "x"}},

      {"", std::nullopt},
      {"/", std::nullopt},
      {kSite.substr(1), std::nullopt},   // no leading slash
      {kSite + "/", std::nullopt},       // an empty last name
      {kSite + "/slots", std::nullopt},  // a slot without its name
      {kSite + "/slots/", std::nullopt},
      {kSite + "/slots/a/b", std::nullopt},           // more than a slot
      {kSite + "/config/appsettings", std::nullopt},  // another child
      {"/subscriptions//resourceGroups/g/providers/Microsoft.Web/sites/a", std::nullopt},
      {"/subscriptions/s/resourceGroups/g/providers/Microsoft.App/containerApps/a", std::nullopt},
      {"/subscriptions/s/resourceGroups/g/providers/Microsoft.Web/serverfarms/a", std::nullopt},
      {"/subscriptions/s/resourceGroups/g", std::nullopt},
      {"/subscription/s/resourceGroups/g/providers/Microsoft.Web/sites/a", std::nullopt},
      {"my-api", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<WebAppId> got = parseWebAppId(c.id);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.id;
    if (!got) continue;
    EXPECT_EQ(got->subscription, c.want->subscription) << c.id;
    EXPECT_EQ(got->resourceGroup, c.want->resourceGroup) << c.id;
    EXPECT_EQ(got->app, c.want->app) << c.id;
    EXPECT_EQ(got->slot, c.want->slot) << c.id;
  }
}

}  // namespace
}  // namespace cfg
