#include "keyvault/challenge_auth.h"

#include <vector>

#include "core/ascii.h"
#include "core/quote.h"
#include "http/challenge.h"
#include "url/url.h"

namespace cfg {

namespace {

constexpr std::string_view kDefaultSuffix = "/.default";

Error challengeError(std::string text) {
  return Error("vault challenge: " + std::move(text), ErrorKind::kNotRetriable);
}

const AuthChallenge* bearerChallenge(const std::vector<AuthChallenge>& challenges) {
  for (const AuthChallenge& c : challenges) {
    if (c.isScheme("Bearer")) return &c;
  }
  return nullptr;
}

std::string paramOf(const AuthChallenge* c, std::string_view name) {
  if (c == nullptr) return {};
  return c->param(name).value_or(std::string());
}

// The first path segment of the challenge's authorization URL
// ("https://login.microsoftonline.com/<tenant>"). Empty, meaning the
// credential's own tenant, when there is none or the URL does not parse.
std::string tenantOf(const std::string& authorization) {
  if (authorization.empty()) return {};
  Result<Url> url = parseUrl(authorization);
  if (!url.ok()) return {};
  std::string_view path = url->path;
  if (path.starts_with('/')) path.remove_prefix(1);
  return std::string(path.substr(0, path.find('/')));
}

}  // namespace

ChallengeAuth::ChallengeAuth(TokenCredential& credential)
    : BearerAuth(std::shared_ptr<TokenCredential>(std::shared_ptr<void>(), &credential), "") {}

std::optional<ChallengeAuth::Target> ChallengeAuth::known() {
  std::lock_guard<std::mutex> lock(learnedMu_);
  if (learned_ && !learned_->scope.empty() && !learned_->tenant.empty()) return learned_;
  return std::nullopt;
}

Result<std::optional<ChallengeAuth::Target>> ChallengeAuth::firstTarget(const Request& req) {
  Result<Url> url = parseUrl(req.url);
  if (!url.ok()) return Error(url.error().message(), ErrorKind::kNotRetriable);
  return known();
}

Error ChallengeAuth::cleartextRefusal(const Request& req) {
  Result<Url> url = parseUrl(req.url);
  return Error("refusing to send a token to a " + (url.ok() ? url->scheme : std::string()) + " URL",
               ErrorKind::kNotRetriable);
}

Error ChallengeAuth::tokenFailure(const Error& cause) {
  return Error("getting token: " + cause.message(), cause, ErrorKind::kNotRetriable);
}

Result<std::optional<ChallengeAuth::Answer>> ChallengeAuth::onChallenge(
    const Request& req, const std::vector<AuthChallenge>& challenges, bool answered) {
  const AuthChallenge* bearer = bearerChallenge(challenges);
  if (bearer != nullptr) {
    Result<std::optional<std::string>> claims = claimsOf(*bearer);
    if (!claims.ok()) return challengeError(claims.error().message());
    if (*claims) {
      if (std::optional<Target> target = known()) {
        return std::optional<Answer>(Answer{*target, std::move(claims.value()), true});
      }
    }
  }
  if (answered) return std::optional<Answer>();  // the challenge's own token was refused

  std::string scope = paramOf(bearer, "scope");
  if (scope.empty()) scope = paramOf(bearer, "resource");
  if (scope.empty()) return challengeError("no scope or resource in the WWW-Authenticate header");
  Result<Url> scopeUrl = parseUrl(scope);
  if (!scopeUrl.ok()) return challengeError("scope: " + scopeUrl.error().message());
  // The request's host must lie inside the scope's domain; an empty scope
  // host names no domain at all.
  Result<Url> url = parseUrl(req.url);
  if (!url.ok()) return Error(url.error().message(), ErrorKind::kNotRetriable);
  if (scopeUrl->host.empty() || !endsWithIgnoreCase(url->host, "." + scopeUrl->host)) {
    return challengeError("scope " + quoteText(scope) + " is not valid for host " +
                          quoteText(url->host));
  }
  if (!scope.ends_with(kDefaultSuffix)) scope += kDefaultSuffix;
  // Claims challenges name the authority as "authorization_uri" instead.
  std::string tenant = tenantOf(paramOf(bearer, "authorization"));
  if (tenant.empty()) tenant = tenantOf(paramOf(bearer, "authorization_uri"));
  Target target{scope, tenant};
  {
    std::lock_guard<std::mutex> lock(learnedMu_);
    learned_ = target;
  }
  return std::optional<Answer>(Answer{target, std::nullopt, false});
}

}  // namespace cfg
