#include "references/resolve_secrets.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "appconfig/key_value.h"
#include "core/ascii.h"
#include "core/console.h"
#include "core/log.h"
#include "references/reference_reader.h"
#include "url/url.h"

namespace cfg {

namespace {

// Store origin ("https://host", compared byte for byte) -> client.
using StoreClients = std::map<std::string, std::unique_ptr<ConfigurationClient>>;

// The client kept under `origin` in `clients`, made by `make` on first use.
// `mu` is held for the lookup and, once per origin, the creation (which
// sends nothing), never across a request.
template <typename Clients, typename Make>
auto clientFor(std::mutex& mu, Clients& clients, const std::string& origin, Make make)
    -> Result<typename Clients::mapped_type::pointer> {
  std::lock_guard<std::mutex> lock(mu);
  auto it = clients.find(origin);
  if (it == clients.end()) {
    auto created = make();
    if (!created.ok()) return created.error();
    it = clients.emplace(origin, std::move(*created)).first;
  }
  return it->second.get();
}

Result<SecretClient*> vaultClient(const Platform& platform, std::mutex& mu, VaultClients& clients,
                                  const std::string& origin, TokenCredential& credential,
                                  const SecretClientOptions& clientOptions) {
  Result<SecretClient*> client = clientFor(mu, clients, origin, [&] {
    return SecretClient::create(platform, origin, credential, clientOptions);
  });
  if (!client.ok()) return wrapError("creating keyvault client", client.error());
  return client;
}

// The value of secret `name` (at `version`, or the latest when empty).
Result<std::string> secretValue(const Context& ctx, SecretClient& client, const std::string& name,
                                std::string_view version) {
  Result<Secret> secret = client.getSecret(ctx, name, version);
  if (!secret.ok()) return wrapError("getting secret " + name, secret.error());
  if (!secret->value) return Error("secret " + name + " has nil value");
  return std::move(*secret->value);
}

// What the resolution tasks of one resolveSecrets call share.
struct Shared {
  const Platform& platform;
  TokenCredential& credential;
  std::shared_ptr<TokenCredential> storeCredential;  // the same one, not owned
  SecretClientOptions vaultOptions;
  ConfigurationClientOptions storeOptions;
  std::mutex mu;
  VaultClients vaults;
  StoreClients stores;
};

// The value of an App Configuration reference; a key-value that holds a
// Key Vault reference gives that secret's value and sets `secret`.
Result<std::string> resolveAppConfigRef(const Context& ctx, Shared& shared,
                                        const AppConfigReference& ref, bool& secret) {
  Result<ConfigurationClient*> client = clientFor(shared.mu, shared.stores, ref.endpoint, [&] {
    return ConfigurationClient::create(shared.platform, ref.endpoint, shared.storeCredential,
                                       shared.storeOptions);
  });
  if (!client.ok()) return wrapError("creating app configuration client", client.error());
  Result<KeyValue> kv = (*client)->getKeyValue(ctx, ref.key, ref.label);
  if (!kv.ok()) return wrapError("getting key-value " + ref.key, kv.error());
  if (!kv->value) return Error("key-value " + ref.key + " has nil value");
  if (!isKeyVaultReference(kv->contentType)) return std::move(*kv->value);

  secret = true;
  const std::string where = "the Key Vault reference in key-value " + ref.key;
  Result<std::string> uri = keyVaultReferenceUri(*kv->value);
  if (!uri.ok()) return wrapError(where, uri.error());
  // As in a setting: a token goes to a vault only over https.
  if (!uri->starts_with("https://")) return Error(where + ": the secret URI is not https");
  Result<std::string> value = resolveKeyVaultRef(ctx, shared.platform, shared.credential, shared.mu,
                                                 shared.vaults, *uri, shared.vaultOptions);
  if (!value.ok()) return wrapError(where, value.error());
  return value;
}

// The value a readable reference refers to; `secret` tells whether it is
// (or was to be) a Key Vault secret.
Result<std::string> resolveReference(const Context& ctx, Shared& shared, const Reference& ref,
                                     bool& secret) {
  if (const auto* byUri = std::get_if<SecretUriReference>(&ref)) {
    secret = true;
    return resolveKeyVaultRef(ctx, shared.platform, shared.credential, shared.mu, shared.vaults,
                              byUri->secretUri, shared.vaultOptions);
  }
  if (const auto* byName = std::get_if<VaultNameReference>(&ref)) {
    secret = true;
    Result<SecretClient*> client =
        vaultClient(shared.platform, shared.mu, shared.vaults,
                    vaultOrigin(byName->vaultName, *shared.platform.cloud), shared.credential,
                    shared.vaultOptions);
    if (!client.ok()) return client.error();
    return secretValue(ctx, **client, byName->secretName, byName->secretVersion);
  }
  return resolveAppConfigRef(ctx, shared, std::get<AppConfigReference>(ref), secret);
}

bool resolvable(const Setting& rec) {
  return rec.reference && !std::holds_alternative<UnreadableReference>(*rec.reference);
}

}  // namespace

std::string failureReason(std::string_view errMsg) {
  std::string out;
  for (std::string_view line : split(errMsg, '\n')) {
    size_t tabs = 0;
    while (tabs < line.size() && line[tabs] == '\t') ++tabs;
    line.remove_prefix(tabs);
    std::string text = oneLine(line);
    if (text.empty()) continue;
    out += std::string(4 + 2 * tabs, ' ') + text + "\n";
  }
  return out;
}

Result<std::string> resolveKeyVaultRef(const Context& ctx, const Platform& platform,
                                       TokenCredential& credential, std::mutex& mu,
                                       VaultClients& clients, std::string_view secretUri,
                                       const SecretClientOptions& clientOptions) {
  Result<Url> uri = parseUrl(secretUri);
  if (!uri.ok()) return wrapError("invalid secret URI", uri.error());
  // The origin is parsed again on its way to the vault; only a plain DNS
  // name stays the same host. An empty host fails when the secret is got.
  if (!uri->host.empty()) {
    if (Status dns = checkDnsHost(uri->host); !dns.ok())
      return wrapError("invalid secret URI", dns.error());
  }
  std::string origin = uri->scheme + "://" + uri->host;

  // The client is made before the path is checked, as it always was.
  Result<SecretClient*> client =
      vaultClient(platform, mu, clients, origin, credential, clientOptions);
  if (!client.ok()) return client.error();

  std::string_view path = uri->path;
  if (path.starts_with('/')) path.remove_prefix(1);
  std::vector<std::string_view> pieces = split(path, '/');
  if (pieces.size() < 2 || pieces[0] != "secrets") {
    return Error("unexpected secret URI path: " + uri->path);
  }
  std::string name(pieces[1]);
  std::string_view version = pieces.size() > 2 ? pieces[2] : std::string_view();
  return secretValue(ctx, **client, name, version);
}

void resolveSecrets(const Context& ctx, const Platform& platform, TokenCredential& credential,
                    SettingList& records, const ResolveOptions& options) {
  std::vector<Setting*> refs;
  for (Setting& rec : records) {
    if (resolvable(rec)) refs.push_back(&rec);
  }
  if (refs.empty()) return;

  Shared shared{platform,
                credential,
                std::shared_ptr<TokenCredential>(std::shared_ptr<TokenCredential>(), &credential),
                {options.retry},
                {options.retry},
                {},
                {},
                {}};
  std::function<void(const Setting&, std::string_view)> writeLine = options.writeRecordLine;
  if (!writeLine) {
    writeLine = [line = options.writeLine ? options.writeLine
                                          : std::function<void(std::string_view)>(writeStderr)](
                    const Setting&, std::string_view text) { line(text); };
  }
  // Not a structured binding: clang before 16 cannot capture one in a lambda.
  std::pair<Context, Release> cancelable = withCancel(ctx);
  const Context& group = cancelable.first;
  const Release& endGroup = cancelable.second;

  auto resolveOne = [&](Setting& rec) {
    bool secret = false;
    Result<std::string> value = resolveReference(group, shared, *rec.reference, secret);
    if (secret) rec.secret = true;
    const std::string kind = rec.secret ? "secret" : "app configuration";
    if (value.ok()) {
      rec.value = std::move(*value);
      writeLine(rec, "  " + terminalSafe(rec.name) + " (" + kind + ")\n");
    } else {
      rec.errMsg = value.error().message();
      // A failed record is told apart by its errMsg, so it is never empty.
      if (rec.errMsg.empty()) rec.errMsg = "unknown error";
      std::string line = "  " + terminalSafe(rec.name) + " (" + kind + ": error)\n";
      if (options.explain) line += failureReason(rec.errMsg);
      writeLine(rec, line);
    }
  };

  // Each worker takes the next reference in record order as soon as it is
  // free, so at most one resolution per worker is in flight and none waits
  // in a queue. The caller's thread is one of the workers.
  std::atomic<size_t> next{0};
  std::mutex progressMu;
  size_t done = 0;
  auto ended = [&] {
    if (!options.progress) return;
    std::lock_guard<std::mutex> lock(progressMu);
    options.progress(++done, refs.size());
  };
  if (options.progress) options.progress(0, refs.size());
  auto worker = [&] {
    for (size_t i; (i = next.fetch_add(1)) < refs.size();) {
      resolveOne(*refs[i]);
      ended();
    }
  };
  size_t workers = std::min(refs.size(), static_cast<size_t>(kMaxResolutionsInFlight));
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  for (size_t i = 1; i < workers; ++i) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // fewer workers: slower, but every reference is still resolved
    }
  }
  worker();
  // Joining makes every worker's writes to the records visible here.
  for (std::thread& t : threads) t.join();
  endGroup();
}

}  // namespace cfg
