#include "keyvault/secret_client.h"

#include "http/request_line.h"
#include "http/response_report.h"
#include "url/url.h"

namespace cfg {

namespace {

// A secret holds at most 25 KB; its answer, escapes and tags included, is far
// below this. A hostile vault host cannot make a reference hold more.
constexpr std::size_t kMaxSecretAnswer = std::size_t{1} << 20;

// `root` and `path` joined with one slash; `path` is cleaned (repeated
// slashes and dot segments collapsed) but keeps a trailing slash.
std::string joinPath(std::string_view root, std::string_view path) {
  std::string p = cleanPath(path);
  if (path.ends_with('/') && !p.ends_with('/')) p += '/';
  std::string out(root);
  if (out.ends_with('/') && p.starts_with('/')) {
    out.pop_back();
  } else if (!out.ends_with('/') && !p.starts_with('/')) {
    out += '/';
  }
  return out + p;
}

}  // namespace

Result<std::unique_ptr<SecretClient>> SecretClient::create(const Platform& platform,
                                                           std::string origin,
                                                           TokenCredential& credential,
                                                           SecretClientOptions options) {
  if (!platform.transport) return Error("no transport for the vault client");
  return std::unique_ptr<SecretClient>(
      new SecretClient(platform, std::move(origin), credential, std::move(options)));
}

std::string SecretClient::secretUrl(std::string_view name, std::string_view version) const {
  std::string path = "/secrets/" + pathEscape(name) + "/" + pathEscape(version);
  return joinPath(origin_, path) + "?api-version=" + std::string(kKeyVaultApiVersion);
}

Result<Secret> SecretClient::getSecret(const Context& ctx, std::string_view name,
                                       std::string_view version) {
  if (name.empty()) return Error("the secret name is empty");
  // Checked before the join, which would read "https://" + "/secrets/..."
  // as the host "secrets".
  Result<Url> origin = parseUrl(origin_);
  if (!origin.ok()) return origin.error();
  if (origin->host.empty()) return Error("no host in request URL");
  // Anything else could be read as one host here and contacted as another.
  if (Status dns = checkDnsHost(origin->host); !dns.ok()) return dns.error();
  Request req;
  req.method = "GET";
  req.url = secretUrl(name, version);
  req.setHeader("Accept", "application/json");
  req.maxBody = kMaxSecretAnswer;
  if (Result<Url> url = parseUrl(req.url); !url.ok()) return url.error();

  Result<Response> resp = sendWithRetries(
      ctx, platform_,
      [&](const Context& tryCtx) { return auth_.send(tryCtx, platform_.transport, req); },
      options_.retry, describeRequest(req.method, req.url));
  if (!resp.ok()) return resp.error();
  // Without the body: the report of a vault's answer is kept in errors
  // that users may be shown.
  if (resp->status != 200) return serviceError(req, *resp);
  return parseSecret(resp->body);
}

}  // namespace cfg
