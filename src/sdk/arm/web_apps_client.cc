#include "arm/web_apps_client.h"

#include "http/request_line.h"
#include "http/response_report.h"
#include "url/url.h"

namespace cfg {

WebAppsClient::WebAppsClient(const Platform& platform, std::string endpoint,
                             std::string subscriptionId, std::shared_ptr<BearerAuth> auth,
                             WebAppsOptions options)
    : platform_(platform),
      endpoint_(std::move(endpoint)),
      subscriptionId_(std::move(subscriptionId)),
      options_(std::move(options)),
      auth_(std::move(auth)) {}

Result<WebAppsClient> WebAppsClient::create(const Platform& platform, std::string subscriptionId,
                                            std::shared_ptr<TokenCredential> credential,
                                            WebAppsOptions options) {
  std::string endpoint(platform.cloud->resourceManager);
  if (endpoint.empty()) return Error("cloud configuration has no Resource Manager endpoint");
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  auto auth = std::make_shared<BearerAuth>(std::move(credential),
                                           std::string(platform.cloud->resourceManagerScope));
  return WebAppsClient(platform, std::move(endpoint), std::move(subscriptionId), std::move(auth),
                       std::move(options));
}

Result<Response> WebAppsClient::send(const Context& ctx, const Request& req) const {
  PipelineSend viaRetries = [this](const Context& c, const Request& r) {
    Request signedReq = r;
    if (!options_.userAgent.empty()) signedReq.setHeader("User-Agent", options_.userAgent);
    return sendWithRetries(
        c, platform_,
        [&](const Context& tryCtx) { return auth_->send(tryCtx, platform_.transport, signedReq); },
        options_.retry, describeRequest(r.method, r.url));
  };
  return sendWithRegistration(ctx, viaRetries, req, endpoint_, options_.registration);
}

Result<std::string> WebAppsClient::listConfig(const Context& ctx,
                                              const std::string& resourceGroupName,
                                              const std::string& name,
                                              const std::optional<std::string>& slot,
                                              std::string_view config) const {
  if (resourceGroupName.empty()) return Error("parameter resourceGroupName cannot be empty");
  if (name.empty()) return Error("parameter name cannot be empty");
  if (slot && slot->empty()) return Error("parameter slot cannot be empty");
  if (subscriptionId_.empty()) return Error("parameter client.subscriptionID cannot be empty");

  Request req;
  req.method = "POST";
  req.url = endpoint_ + "/subscriptions/" + pathEscape(subscriptionId_) + "/resourceGroups/" +
            pathEscape(resourceGroupName) + "/providers/Microsoft.Web/sites/" + pathEscape(name) +
            (slot ? "/slots/" + pathEscape(*slot) : std::string()) + "/config/" +
            std::string(config) + "/list?api-version=2021-03-01";
  req.setHeader("Accept", "application/json");

  Result<Response> resp = send(ctx, req);
  if (!resp) {
    // Once the run context has ended, its reason is the whole story,
    // wherever the call stood (token, answer, or a wait between tries).
    if (std::optional<Error> reason = ctx.err()) return *reason;
    return resp.error();
  }
  if (resp->status != 200) return responseError(req, *resp);
  return std::move(resp->body);
}

Result<AppSettings> WebAppsClient::listApplicationSettings(const Context& ctx,
                                                           const std::string& resourceGroupName,
                                                           const std::string& name) const {
  Result<std::string> body = listConfig(ctx, resourceGroupName, name, std::nullopt, "appsettings");
  if (!body) return body.error();
  return decodeAppSettings(*body);
}

Result<AppSettings> WebAppsClient::listApplicationSettingsSlot(const Context& ctx,
                                                               const std::string& resourceGroupName,
                                                               const std::string& name,
                                                               const std::string& slot) const {
  Result<std::string> body = listConfig(ctx, resourceGroupName, name, slot, "appsettings");
  if (!body) return body.error();
  return decodeAppSettings(*body);
}

Result<ConnectionStrings> WebAppsClient::listConnectionStrings(const Context& ctx,
                                                               const std::string& resourceGroupName,
                                                               const std::string& name) const {
  Result<std::string> body =
      listConfig(ctx, resourceGroupName, name, std::nullopt, "connectionstrings");
  if (!body) return body.error();
  return decodeConnectionStrings(*body);
}

Result<ConnectionStrings> WebAppsClient::listConnectionStringsSlot(
    const Context& ctx, const std::string& resourceGroupName, const std::string& name,
    const std::string& slot) const {
  Result<std::string> body = listConfig(ctx, resourceGroupName, name, slot, "connectionstrings");
  if (!body) return body.error();
  return decodeConnectionStrings(*body);
}

}  // namespace cfg
