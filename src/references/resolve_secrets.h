// Replaces the value of every reference record by what it refers to: a Key
// Vault secret (by URI or by vault name) or an App Configuration key-value,
// which may itself hold a Key Vault reference. At most 10 resolutions are in
// flight across both services; one secrets client per vault origin and one
// App Configuration client per store are shared by the references that
// name them. A reference that fails keeps its text and records why in
// errMsg; each ends with one progress line, in finishing order:
// "  NAME (secret)", "  NAME (secret: error)", "  NAME (app configuration)"
// or "  NAME (app configuration: error)".
//
// resolveSecrets runs on the caller's thread and returns once every
// resolution has ended; meanwhile the caller must not touch the records.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "appconfig/configuration_client.h"
#include "core/context.h"
#include "core/result.h"
#include "core/token_credential.h"
#include "http/platform.h"
#include "http/retry.h"
#include "keyvault/secret_client.h"
#include "record/setting.h"

namespace cfg {

inline constexpr int kMaxResolutionsInFlight = 10;

// The rules of a resolution; the transport, the clock, the random source
// and the cloud (the Key Vault suffix of references by vault name, the App
// Configuration store suffix and token audience) are the platform's.
struct ResolveOptions {
  RetryOptions retry;
  // Writes one progress line, from any resolution's thread; unset: stderr.
  std::function<void(std::string_view)> writeLine;
  // When set, in writeLine's place: each line with the record it is about
  // (a run of many apps puts each app's lines together).
  std::function<void(const Setting& record, std::string_view line)> writeRecordLine;
  // Puts the reason (failureReason) under each failure line, in the same
  // write.
  bool explain = false;
  // Optional: told how many references have ended, 0 first, then after
  // each one; calls come one at a time, from any resolution's thread, with
  // `done` rising.
  std::function<void(size_t done, size_t total)> progress;
};

// Vault origin ("https://host[:port]", compared byte for byte) -> client.
using VaultClients = std::map<std::string, std::unique_ptr<SecretClient>>;

// The lines that explain a failure: each line of `errMsg` indented by four
// spaces (its tabs by two more each) and made one line by oneLine
// (core/log.h): other control bytes and bytes that are not UTF-8 escaped.
std::string failureReason(std::string_view errMsg);

// Resolves each record whose `reference` is one the tool can read, in
// record order. A record reached through App Configuration that turns out
// to hold a Key Vault reference gets `secret` set.
void resolveSecrets(const Context& ctx, const Platform& platform, TokenCredential& credential,
                    SettingList& records, const ResolveOptions& options = {});

// The value of the secret that `secretUri` names. The client for its vault
// origin is looked up in `clients`, or created there, with `mu` held for
// that step only.
Result<std::string> resolveKeyVaultRef(const Context& ctx, const Platform& platform,
                                       TokenCredential& credential, std::mutex& mu,
                                       VaultClients& clients, std::string_view secretUri,
                                       const SecretClientOptions& clientOptions);

}  // namespace cfg
