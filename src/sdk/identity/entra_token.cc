#include "identity/entra_token.h"

#include "identity/token_http.h"
#include "url/url_text.h"

namespace cfg {

Result<std::string> authorityHost(const Environment& env, const Cloud& cloud) {
  std::string host = env.get("AZURE_AUTHORITY_HOST");
  if (host.empty()) host = cloud.authorityHost;
  if (!isHttpsUrl(host)) {
    return Error("AZURE_AUTHORITY_HOST must be an https address");
  }
  return host;
}

std::string tokenEndpoint(std::string_view authority, std::string_view tenant) {
  while (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
  return std::string(authority) + "/" + std::string(tenant) + "/oauth2/v2.0/token";
}

Result<AccessToken> requestEntraToken(const Context& ctx, const Platform& platform,
                                      const CredentialOptions& opts,
                                      std::string_view credentialName, const std::string& endpoint,
                                      FormFields grant, const TokenRequest& req) {
  std::string name(credentialName);
  grant.emplace_back("scope", req.scope);
  if (!req.claims.empty()) grant.emplace_back("claims", req.claims);

  Request http;
  http.method = "POST";
  http.url = endpoint;
  http.setHeader("Content-Type", "application/x-www-form-urlencoded");
  http.setHeader("Accept", "application/json");
  http.body = formEncode(grant);

  auto now = platform.now();
  Result<Response> resp = sendWithBackoff(ctx, platform, http, tokenRetryOptions(opts));
  if (!resp.ok()) {
    if (isContextEnd(resp.error())) return resp.error();
    return Error(name + ": " + resp.error().message(), resp.error());
  }
  if (resp->status != 200) return Error(name + ": " + describeRefusal(http, *resp));
  Result<AccessToken> token = parseTokenAnswer(resp->body, now);
  if (!token.ok()) return Error(name + ": reading the token answer: " + token.error().message());
  return token;
}

}  // namespace cfg
