// A test credential that keeps the tokens of another one as the credential
// chain does, in a TokenCache, so that a policy's tests see the cache that
// every real run has. Safe from many threads, as long as the source is.
#pragma once

#include <memory>
#include <string>

#include "core/clock.h"
#include "core/token_credential.h"
#include "identity/token_cache.h"

namespace cfg::test {

class CachedCredential : public TokenCredential {
 public:
  explicit CachedCredential(std::shared_ptr<TokenCredential> source, Clock now = systemClock())
      : source_(std::move(source)), cache_(std::move(now)) {}

  Result<AccessToken> getToken(const Context& ctx, const TokenRequest& req) override {
    return cache_.get(ctx, req, [&](const Context& c) { return source_->getToken(c, req); });
  }
  void forgetToken(const TokenRequest& req, const std::string& token) override {
    cache_.forget(req, token);
  }

 private:
  std::shared_ptr<TokenCredential> source_;
  TokenCache cache_;
};

}  // namespace cfg::test
