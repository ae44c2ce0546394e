// The App Service web-apps client of Resource Manager, as far as the tool
// needs it: list a web app's application settings. Requests carry a bearer
// token for the Resource Manager scope and go through the standard retries
// and the resource-provider registration. Thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "arm/app_settings.h"
#include "arm/provider_registration.h"
#include "core/context.h"
#include "core/result.h"
#include "http/bearer_auth.h"
#include "http/retry.h"
#include "http/transport.h"
#include "identity/token_credential.h"

namespace cfg {

inline constexpr const char* kResourceManagerEndpoint = "https://management.azure.com";
inline constexpr const char* kResourceManagerScope = "https://management.azure.com/.default";

struct WebAppsOptions {
  std::string endpoint = kResourceManagerEndpoint;
  std::string scope = kResourceManagerScope;
  std::string userAgent;  // empty: "cfgpull/<version>"
  RetryOptions retry;
  RegistrationOptions registration;
};

class WebAppsClient {
 public:
  static Result<WebAppsClient> create(std::string subscriptionId,
                                      std::shared_ptr<TokenCredential> credential,
                                      Transport transport, WebAppsOptions options = {});

  // POST .../sites/{name}/config/appsettings/list. Success is status 200
  // alone; any other answer fails with the response report.
  Result<AppSettings> listApplicationSettings(const Context& ctx,
                                              const std::string& resourceGroupName,
                                              const std::string& name) const;

 private:
  WebAppsClient() = default;
  // One request through the whole pipeline: registration, retries, token.
  Result<Response> send(const Context& ctx, const Request& req) const;

  std::string subscriptionId_;
  Transport transport_;
  WebAppsOptions options_;
  std::shared_ptr<BearerAuth> auth_;
};

}  // namespace cfg
