// The App Service web-apps client of Resource Manager, as far as the tool
// needs it: list the application settings and the connection strings of a
// web app or of one of its deployment slots. Requests carry a bearer
// token for the Resource Manager scope and go through the standard retries
// and the resource-provider registration. Thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "arm/app_settings.h"
#include "arm/connection_strings.h"
#include "arm/provider_registration.h"
#include "core/context.h"
#include "core/result.h"
#include "core/token_credential.h"
#include "http/bearer_auth.h"
#include "http/platform.h"
#include "http/retry.h"

namespace cfg {

// The rules of the client; the endpoint and the token scope are those of
// the platform's cloud.
struct WebAppsOptions {
  std::string userAgent;  // the caller's program and version; empty: none sent
  RetryOptions retry;
  RegistrationOptions registration;
};

class WebAppsClient {
 public:
  // Requests go to the Resource Manager of `platform`'s cloud, through its
  // transport; `platform` is copied.
  static Result<WebAppsClient> create(const Platform& platform, std::string subscriptionId,
                                      std::shared_ptr<TokenCredential> credential,
                                      WebAppsOptions options = {});

  // POST .../sites/{name}/config/appsettings/list. Success is status 200
  // alone; any other answer fails with the response report.
  Result<AppSettings> listApplicationSettings(const Context& ctx,
                                              const std::string& resourceGroupName,
                                              const std::string& name) const;
  // POST .../sites/{name}/slots/{slot}/config/appsettings/list.
  Result<AppSettings> listApplicationSettingsSlot(const Context& ctx,
                                                  const std::string& resourceGroupName,
                                                  const std::string& name,
                                                  const std::string& slot) const;
  // POST .../sites/{name}/config/connectionstrings/list, and of a slot.
  Result<ConnectionStrings> listConnectionStrings(const Context& ctx,
                                                  const std::string& resourceGroupName,
                                                  const std::string& name) const;
  Result<ConnectionStrings> listConnectionStringsSlot(const Context& ctx,
                                                      const std::string& resourceGroupName,
                                                      const std::string& name,
                                                      const std::string& slot) const;

 private:
  WebAppsClient(const Platform& platform, std::string endpoint, std::string subscriptionId,
                std::shared_ptr<BearerAuth> auth, WebAppsOptions options);
  // The body of a 200 answer to POST .../sites/{name}[/slots/{slot}]/config/
  // {config}/list; `slot` nullopt for the app itself. Every listing shares
  // the parameter checks, api-version, escaping, pipeline and error rules.
  Result<std::string> listConfig(const Context& ctx, const std::string& resourceGroupName,
                                 const std::string& name, const std::optional<std::string>& slot,
                                 std::string_view config) const;
  // One request through the whole pipeline: registration, retries, token.
  Result<Response> send(const Context& ctx, const Request& req) const;

  Platform platform_;
  std::string endpoint_;  // the cloud's Resource Manager origin, no final "/"
  std::string subscriptionId_;
  WebAppsOptions options_;
  std::shared_ptr<BearerAuth> auth_;
};

}  // namespace cfg
