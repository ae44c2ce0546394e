// The Key Vault secrets client for one vault origin ("https://host[:port]"):
// get secret, with the vault's challenge-based sign-in inside every try of
// the standard retry rules. Creating a client sends nothing.
//
// Thread-safe: one client serves all requests to its vault at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/result.h"
#include "core/token_credential.h"
#include "http/platform.h"
#include "http/retry.h"
#include "keyvault/challenge_auth.h"
#include "keyvault/secret.h"

namespace cfg {

inline constexpr std::string_view kKeyVaultApiVersion = "7.6";

// The rules of the client; requests go through the platform's transport.
struct SecretClientOptions {
  RetryOptions retry;
};

class SecretClient {
 public:
  // `credential` must outlive the client; `platform` is copied. Fails only
  // without a transport.
  static Result<std::unique_ptr<SecretClient>> create(const Platform& platform, std::string origin,
                                                      TokenCredential& credential,
                                                      SecretClientOptions options);

  // GET {origin}/secrets/{name}/{version}?api-version=7.6. An empty version
  // asks for the latest one. Only a 200 answer is a success; any other
  // final status fails with the answer's report. An empty name, and an
  // origin without a host, fail before anything is sent.
  Result<Secret> getSecret(const Context& ctx, std::string_view name, std::string_view version);

  // The request URL for a secret (name and version escaped as one path
  // segment each; the path cleaned but its trailing slash kept).
  std::string secretUrl(std::string_view name, std::string_view version) const;

  const std::string& origin() const { return origin_; }

 private:
  SecretClient(const Platform& platform, std::string origin, TokenCredential& credential,
               SecretClientOptions options)
      : platform_(platform),
        origin_(std::move(origin)),
        options_(std::move(options)),
        auth_(credential) {}

  Platform platform_;
  std::string origin_;
  SecretClientOptions options_;
  ChallengeAuth auth_;
};

}  // namespace cfg
