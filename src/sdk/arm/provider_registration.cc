#include "arm/provider_registration.h"

#include <optional>
#include <vector>

#include "core/ascii.h"
#include "http/response_report.h"
#include "json/parse.h"
#include "url/url_text.h"

namespace cfg {

namespace {

constexpr const char* kApiVersion = "2019-05-01";

// The path of an absolute URL, without query or fragment, split at "/".
std::vector<std::string> pathSegments(std::string_view url) {
  std::string bare = urlWithoutQuery(url);
  size_t scheme = bare.find("://");
  size_t start = bare.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  std::vector<std::string> segments;
  if (start == std::string::npos) return segments;
  for (std::string_view s : split(std::string_view(bare).substr(start + 1), '/')) {
    segments.emplace_back(s);
  }
  return segments;
}

// The segment after the first one named `key` (any letter case).
std::optional<std::string> segmentAfter(const std::vector<std::string>& segments,
                                        std::string_view key) {
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    if (equalsIgnoreCase(segments[i], key) && !segments[i + 1].empty()) return segments[i + 1];
  }
  return std::nullopt;
}

Request providerRequest(std::string method, const std::string& url) {
  Request req;
  req.method = std::move(method);
  req.url = url + "?api-version=" + kApiVersion;
  req.setHeader("Accept", "application/json");
  return req;
}

// The provider's "registrationState", compared by the caller.
Result<std::string> registrationState(const Response& resp) {
  JsonValue doc = parseJsonAnswer(resp.body);
  if (doc.is_discarded()) return Error("decoding provider state: invalid JSON");
  if (doc.is_object()) {
    for (const auto& [key, value] : doc.items()) {
      if (equalsIgnoreCase(key, "registrationState") && value.is_string()) {
        return value.get<std::string>();
      }
    }
  }
  return std::string();
}

// Registers `ns` for the subscription and waits until it reads
// "Registered", for at most the polling duration and never past `ctx`.
Status registerProvider(const Context& ctx, const PipelineSend& send, const std::string& base,
                        const RegistrationOptions& options) {
  Request reg = providerRequest("POST", base + "/register");
  Result<Response> registered = send(ctx, reg);
  if (!registered) return registered.error();
  if (registered->status != 200) return responseError(reg, *registered);

  auto [pollCtx, releasePoll] = withTimeout(ctx, options.pollingDuration);
  Request get = providerRequest("GET", base);
  for (;;) {
    Result<Response> state = send(pollCtx, get);
    if (!state) {
      releasePoll();
      return state.error();
    }
    if (state->status != 200) {
      releasePoll();
      return responseError(get, *state);
    }
    Result<std::string> reading = registrationState(*state);
    if (!reading) {
      releasePoll();
      return reading.error();
    }
    if (equalsIgnoreCase(*reading, "Registered")) {
      releasePoll();
      return {};
    }
    Status waited = pollCtx.sleepFor(options.pollingDelay);
    if (!waited) {
      Error reason = waited.error();
      releasePoll();
      return reason;
    }
  }
}

}  // namespace

bool isUnregisteredProviderCode(std::string_view code) {
  for (std::string_view known :
       {"MissingSubscriptionRegistration", "MissingRegistrationForResourceProvider",
        "Subscription Not Registered", "SubscriptionNotRegistered"}) {
    if (equalsIgnoreCase(code, known)) return true;
  }
  return false;
}

Result<Response> sendWithRegistration(const Context& ctx, const PipelineSend& send,
                                      const Request& req, const std::string& endpoint,
                                      const RegistrationOptions& options) {
  std::string provider;
  for (int attempt = 0; attempt < options.maxAttempts; ++attempt) {
    Result<Response> resp = send(ctx, req);
    if (!resp || resp->status != 409 || !isUnregisteredProviderCode(serviceErrorCode(*resp))) {
      return resp;
    }
    std::vector<std::string> segments = pathSegments(req.url);
    std::optional<std::string> subscription = segmentAfter(segments, "subscriptions");
    std::optional<std::string> ns = segmentAfter(segments, "providers");
    // Without a subscription and provider in the path there is nothing to
    // register; the 409 stands as the answer.
    if (!subscription || !ns) return resp;
    provider = *ns;
    Status registered = registerProvider(
        ctx, send, endpoint + "/subscriptions/" + *subscription + "/providers/" + provider,
        options);
    if (!registered) return registered.error();
  }
  return Error("exceeded attempts to register " + provider);
}

}  // namespace cfg
