// The App Configuration client for one store origin ("https://host"): get
// key-value, signed with a bearer token for the cloud's App Configuration
// audience and the credential's own tenant (a store's 401 names no tenant),
// inside every try of the standard retry rules. A token only ever goes to
// an https host under the cloud's store suffix; creating a client for any
// other origin fails, and creating one sends nothing.
//
// Thread-safe: one client serves all requests to its store at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "appconfig/key_value.h"
#include "core/context.h"
#include "core/result.h"
#include "core/token_credential.h"
#include "http/bearer_auth.h"
#include "http/platform.h"
#include "http/retry.h"

namespace cfg {

inline constexpr std::string_view kAppConfigApiVersion = "1.0";

// The rules of the client; the transport, the store suffix
// (".azconfig.io") and the token audience are the platform's and its
// cloud's.
struct ConfigurationClientOptions {
  RetryOptions retry;
};

class ConfigurationClient {
 public:
  // Fails without a transport, and for an origin that is not "https://<a
  // DNS name under the cloud's suffix>" (no port, no path). `platform` is
  // copied.
  static Result<std::unique_ptr<ConfigurationClient>> create(
      const Platform& platform, std::string origin, std::shared_ptr<TokenCredential> credential,
      ConfigurationClientOptions options);

  // GET {origin}/kv/{key}?label={label}&api-version=1.0; without a label
  // the key-value without one is asked for explicitly ("%00"). Only a 200
  // answer is a success; any other final status fails with the answer's
  // status and error code, and the problem's title and detail when it
  // sends them. An empty key fails before anything is sent.
  Result<KeyValue> getKeyValue(const Context& ctx, std::string_view key,
                               const std::optional<std::string>& label);

  // The request URL: the key escaped as one path segment (dots too, so
  // that "." and ".." stay keys), the label as a query value.
  std::string keyValueUrl(std::string_view key, const std::optional<std::string>& label) const;

 private:
  ConfigurationClient(const Platform& platform, std::string origin,
                      std::shared_ptr<TokenCredential> credential,
                      ConfigurationClientOptions options)
      : platform_(platform),
        origin_(std::move(origin)),
        options_(std::move(options)),
        auth_(std::move(credential), std::string(platform.cloud->appConfigScope)) {}

  Platform platform_;
  std::string origin_;
  ConfigurationClientOptions options_;
  BearerAuth auth_;
};

}  // namespace cfg
