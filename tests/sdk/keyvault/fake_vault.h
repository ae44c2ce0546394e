// Test doubles for Key Vault work: a token credential that counts what it
// is asked for, and a transport that plays any number of vaults, each with
// its own challenge and secrets, and records every request it gets.
// Both are safe to call from many threads at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/token_credential.h"
#include "http/canned_response.h"
#include "http/transport.h"
#include "identity/token_cache.h"
#include "url/url.h"

namespace cfg::test {

class FakeCredential : public TokenCredential {
 public:
  // Answers "tok-<n>" for the n-th request, valid for an hour, unless
  // `answer` says otherwise. Its tokens are kept as the credential chain
  // keeps them (identity/token_cache.h), on a clock `later` ahead of the
  // system's; requests() and count() tell what reached the source.
  std::function<Result<AccessToken>(const Context&, const TokenRequest&)> answer;
  std::atomic<std::chrono::seconds::rep> later{0};

  Result<AccessToken> getToken(const Context& ctx, const TokenRequest& req) override {
    return cache_.get(ctx, req, [&](const Context& c) { return fetch(c, req); });
  }
  void forgetToken(const TokenRequest& req, const std::string& token) override {
    cache_.forget(req, token);
  }

  std::vector<TokenRequest> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  size_t count() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_.size();
  }

 private:
  Result<AccessToken> fetch(const Context& ctx, const TokenRequest& req) {
    size_t n;
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(req);
      n = requests_.size();
    }
    if (answer) return answer(ctx, req);
    return AccessToken{"tok-" + std::to_string(n),
                       std::chrono::system_clock::now() + std::chrono::hours(1)};
  }

  mutable std::mutex mu_;
  std::vector<TokenRequest> requests_;
  TokenCache cache_{
      [this] { return std::chrono::system_clock::now() + std::chrono::seconds(later.load()); }};
};

// Vaults by host (with port, compared byte for byte). A vault with a
// challenge answers 401 with it to every request that carries no
// "Bearer tok-..." token; then, or when it has no challenge, it answers
// from its secrets by path ("/secrets/db/"), or 404.
class FakeVaults {
 public:
  struct Vault {
    std::string challenge;  // WWW-Authenticate value; empty: no sign-in
    std::map<std::string, Response> secrets;
  };

  std::map<std::string, Vault> vaults;   // set up before the first request
  std::chrono::milliseconds latency{0};  // per request, cut short by the context

  Transport transport() {
    return [this](const Context& ctx, const Request& req) { return handle(ctx, req); };
  }

  std::vector<Request> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  int peakInFlight() const { return peak_.load(); }

 private:
  Result<Response> handle(const Context& ctx, const Request& req) {
    int now = ++inFlight_;
    int peak = peak_.load();
    while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(req);
    }
    Result<Response> out = respond(ctx, req);
    --inFlight_;
    return out;
  }

  Result<Response> respond(const Context& ctx, const Request& req) {
    if (latency.count() > 0) {
      if (Status s = ctx.sleepFor(latency); !s.ok()) return s.error();
    } else if (std::optional<Error> reason = ctx.err()) {
      return *reason;
    }
    Result<Url> url = parseUrl(req.url);
    if (!url.ok()) return url.error();
    auto v = vaults.find(url->host);
    if (v == vaults.end()) return Error(req.method + " " + req.url + ": no such host");
    if (!v->second.challenge.empty() && !authorizationOf(req).starts_with("Bearer tok-")) {
      return answer(401, "", {{"WWW-Authenticate", v->second.challenge}});
    }
    auto s = v->second.secrets.find(url->path);
    if (s == v->second.secrets.end()) {
      return answer(404, R"({"error":{"code":"SecretNotFound","message":"not found"}})");
    }
    return s->second;
  }

  mutable std::mutex mu_;
  std::vector<Request> requests_;
  std::atomic<int> inFlight_{0};
  std::atomic<int> peak_{0};
};

// Answers requests with a fixed list of results, in order, and records the
// requests; a request beyond the list fails the exchange.
class ScriptedTransport {
 public:
  explicit ScriptedTransport(std::vector<Result<Response>> results)
      : results_(std::move(results)) {}

  Transport transport() {
    return [this](const Context&, const Request& req) -> Result<Response> {
      std::lock_guard<std::mutex> lock(mu_);
      seen_.push_back(req);
      if (seen_.size() > results_.size()) return Error("unexpected request " + req.url);
      return results_[seen_.size() - 1];
    };
  }
  std::vector<Request> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }
  // The Authorization header of every request so far ("" when none).
  std::vector<std::string> authorizations() const {
    std::vector<std::string> out;
    for (const Request& r : requests()) out.push_back(authorizationOf(r));
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Result<Response>> results_;
  std::vector<Request> seen_;
};

// The challenge Key Vault sends, for tenant `tenant`.
inline std::string vaultChallenge(const std::string& tenant = "tenant-1",
                                  const std::string& resource = "https://vault.azure.net") {
  return "Bearer authorization=\"https://login.microsoftonline.com/" + tenant + "\", resource=\"" +
         resource + "\"";
}

inline Response secretAnswer(const std::string& value) {
  return answer(200, R"({"value":")" + value + R"(","id":"x"})");
}

}  // namespace cfg::test
