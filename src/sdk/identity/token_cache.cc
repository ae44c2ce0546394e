#include "identity/token_cache.h"

namespace cfg {

namespace {

constexpr auto kRenewBefore = std::chrono::minutes(5);
// After a failed renewal, how long the old token serves before the next try.
constexpr auto kRetryRenewalAfter = std::chrono::seconds(30);

}  // namespace

TokenCache::TokenCache(Clock now) : now_(std::move(now)) {}

Result<AccessToken> TokenCache::get(const Context& ctx, const TokenRequest& req,
                                    const Fetch& fetch) {
  // Declared before the lock so that it is dropped after the lock is
  // released: its callback takes the lock.
  Context::Subscription wake = ctx.onDone([this] {
    std::lock_guard<std::mutex> l(mu_);
    cv_.notify_all();
  });
  std::unique_lock<std::mutex> lock(mu_);
  Entry& e = entries_[{req.scope, req.tenantId, req.claims}];

  while (true) {
    if (e.token && now_() < e.refreshAt) return *e.token;
    if (!e.fetching) break;
    uint64_t round = e.round;
    cv_.wait(lock, [&] { return e.round != round || ctx.done(); });
    if (e.round == round) return ctx.err().value_or(canceledError());
    if (!e.lastError) return *e.token;
    // A fetch that stopped because its caller's context ended says nothing
    // about ours: try again ourselves.
    if (!isContextEnd(*e.lastError)) return *e.lastError;
    if (ctx.done()) return *ctx.err();
  }

  e.fetching = true;
  lock.unlock();
  Result<AccessToken> r = fetch(ctx);
  lock.lock();
  e.fetching = false;
  ++e.round;
  auto now = now_();
  if (r.ok()) {
    e.token = r.value();
    e.lastError.reset();
    auto lifetime = e.token->expiresOn - now;
    e.refreshAt = e.token->expiresOn -
                  std::min<std::chrono::system_clock::duration>(kRenewBefore, lifetime / 2);
  } else if (e.token && now < e.token->expiresOn && !isContextEnd(r.error())) {
    // The renewal failed but the old token is still good: keep serving it.
    e.lastError.reset();
    e.refreshAt = std::min(now + kRetryRenewalAfter, e.token->expiresOn);
    cv_.notify_all();
    return *e.token;
  } else {
    e.lastError = r.error();
  }
  cv_.notify_all();
  return r;
}

void TokenCache::forget(const TokenRequest& req, const std::string& token) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = entries_.find({req.scope, req.tenantId, req.claims});
  if (it != entries_.end() && it->second.token && it->second.token->token == token) {
    it->second.token.reset();
  }
}

}  // namespace cfg
