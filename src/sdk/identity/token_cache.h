// TokenCache: one credential's tokens, kept per (scope, tenant, claims)
// and renewed shortly before they expire (5 minutes, or half the lifetime
// of a shorter-lived token). At most one fetch runs per key: callers that
// arrive meanwhile wait for its outcome instead of starting their own.
// The one cache of the tokens a run uses: the credential chain keeps it,
// and the bearer policies (http/bearer_auth.h) keep none of their own but
// make it forget a token a service has refused.
//
// Safe for concurrent use. A waiter whose context ends stops waiting with
// the context's error; the fetch goes on for the others.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "core/clock.h"
#include "core/context.h"
#include "core/token_credential.h"

namespace cfg {

class TokenCache {
 public:
  using Fetch = std::function<Result<AccessToken>(const Context&)>;

  explicit TokenCache(Clock now);

  Result<AccessToken> get(const Context& ctx, const TokenRequest& req, const Fetch& fetch);

  // Drops the token kept for `req` if it is `token`, so that the next get
  // fetches a new one.
  void forget(const TokenRequest& req, const std::string& token);

 private:
  struct Entry {
    std::optional<AccessToken> token;
    std::chrono::system_clock::time_point refreshAt;
    bool fetching = false;
    uint64_t round = 0;  // counts finished fetches
    std::optional<Error> lastError;
  };

  Clock now_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::tuple<std::string, std::string, std::string>, Entry> entries_;
};

}  // namespace cfg
