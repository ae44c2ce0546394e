#include "appconfig/configuration_client.h"

#include "core/ascii.h"
#include "core/log.h"
#include "http/message.h"
#include "http/request_line.h"
#include "http/response_report.h"
#include "json/parse.h"
#include "url/url.h"

namespace cfg {

namespace {

// A key-value holds at most 10 KB; its answer is far below this, so a
// hostile store host cannot make a reference hold more.
constexpr std::size_t kMaxKeyValueAnswer = std::size_t{1} << 20;

// The host of `origin` when a token may go there: "https://" and a DNS name
// under `suffix`, nothing else.
Result<std::string> storeHost(const std::string& origin, std::string_view suffix) {
  Result<Url> url = parseUrl(origin);
  if (!url.ok()) return url.error();
  if (url->scheme != "https") {
    return Error("refusing to send a token to a " + url->scheme + " URL", ErrorKind::kNotRetriable);
  }
  if (Status dns = checkDnsHost(url->host); !dns.ok()) return dns.error();
  if (!url->path.empty() || origin != "https://" + url->host ||
      !endsWithIgnoreCase(url->host, suffix)) {
    return Error(
        "host " + url->host + " is not an App Configuration store under " + std::string(suffix),
        ErrorKind::kNotRetriable);
  }
  return url->host;
}

// The title and detail of an RFC 7807 problem body (App Configuration's
// error answers), on one line; empty when the body has neither.
std::string problemOf(const Response& resp) {
  JsonValue doc = parseJsonAnswer(resp.body);
  if (!doc.is_object()) return {};
  std::string out;
  for (const char* member : {"title", "detail"}) {
    auto it = doc.find(member);
    if (it == doc.end() || !it->is_string() || it->get<std::string>().empty()) continue;
    out += (out.empty() ? "" : ": ") + oneLine(it->get<std::string>());
  }
  return out;
}

}  // namespace

Result<std::unique_ptr<ConfigurationClient>> ConfigurationClient::create(
    const Platform& platform, std::string origin, std::shared_ptr<TokenCredential> credential,
    ConfigurationClientOptions options) {
  if (!platform.transport) return Error("no transport for the App Configuration client");
  if (Result<std::string> host = storeHost(origin, platform.cloud->appConfigSuffix); !host.ok()) {
    return host.error();
  }
  return std::unique_ptr<ConfigurationClient>(new ConfigurationClient(
      platform, std::move(origin), std::move(credential), std::move(options)));
}

std::string ConfigurationClient::keyValueUrl(std::string_view key,
                                             const std::optional<std::string>& label) const {
  // A path segment of dots alone would be removed as a dot segment.
  std::string segment = (key == "." || key == "..")
                            ? std::string(key.size() == 1 ? "%2E" : "%2E%2E")
                            : pathEscape(key);
  return origin_ + "/kv/" + segment +
         "?label=" + queryEscape(label.value_or(std::string(1, '\0'))) +
         "&api-version=" + std::string(kAppConfigApiVersion);
}

Result<KeyValue> ConfigurationClient::getKeyValue(const Context& ctx, std::string_view key,
                                                  const std::optional<std::string>& label) {
  if (key.empty()) return Error("the key is empty");
  Request req;
  req.method = "GET";
  req.url = keyValueUrl(key, label);
  req.setHeader("Accept", "application/vnd.microsoft.appconfig.kv+json, application/problem+json");
  req.maxBody = kMaxKeyValueAnswer;
  // The host contacted is the host that was checked.
  Result<Url> url = parseUrl(req.url);
  if (!url.ok()) return url.error();
  if (Result<std::string> host = storeHost(origin_, platform_.cloud->appConfigSuffix);
      !host.ok() || *host != url->host) {
    return Error("the request would leave the store " + origin_, ErrorKind::kNotRetriable);
  }

  Result<Response> resp = sendWithRetries(
      ctx, platform_,
      [&](const Context& tryCtx) { return auth_.send(tryCtx, platform_.transport, req); },
      options_.retry, describeRequest(req.method, req.url));
  if (!resp.ok()) return resp.error();
  if (resp->status != 200) {
    Error err = serviceError(req, *resp);
    std::string problem = problemOf(*resp);
    if (problem.empty()) return err;
    return Error(err.message() + " (" + problem + ")");
  }
  return parseKeyValue(resp->body);
}

}  // namespace cfg
