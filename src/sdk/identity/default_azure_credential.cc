#include "identity/default_azure_credential.h"

#include <functional>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "identity/developer_tools.h"
#include "identity/environment_credential.h"
#include "identity/managed_identity_credential.h"
#include "identity/token_cache.h"
#include "identity/workload_identity_credential.h"

namespace cfg {

namespace {

constexpr const char* kChainName = "DefaultAzureCredential";

using Factory = std::shared_ptr<TokenCredential> (*)(const Platform&, const CredentialOptions&);
template <const DeveloperTool& tool>
std::shared_ptr<TokenCredential> newToolCredential(const Platform& platform,
                                                   const CredentialOptions& opts) {
  return newDeveloperToolCredential(platform, tool, opts);
}
constexpr std::array<Factory, 6> kFactories = {newEnvironmentCredential,
                                               newWorkloadIdentityCredential,
                                               newManagedIdentityCredential,
                                               newToolCredential<kAzureCliTool>,
                                               newToolCredential<kAzureDeveloperCliTool>,
                                               newToolCredential<kAzurePowerShellTool>};

// "\n" inside a source's error becomes "\n\t\t", so that the report keeps
// one tab-indented line per source.
std::string indented(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out += "\t\t";
  }
  return out;
}

class ChainedCredential : public TokenCredential {
 public:
  ChainedCredential(std::vector<std::shared_ptr<TokenCredential>> sources,
                    std::vector<std::string_view> names, std::string tenant, Clock now,
                    std::function<void(std::string_view)> asking)
      : sources_(std::move(sources)),
        names_(std::move(names)),
        tenant_(std::move(tenant)),
        asking_(std::move(asking)),
        cache_(std::move(now)) {}

  Result<AccessToken> getToken(const Context& ctx, const TokenRequest& req) override {
    return cache_.get(ctx, req, [&](const Context& c) { return fetch(c, req); });
  }

  void forgetToken(const TokenRequest& req, const std::string& token) override {
    cache_.forget(req, token);
  }

 private:
  Result<AccessToken> fetch(const Context& ctx, const TokenRequest& req) {
    if (std::shared_ptr<TokenCredential> chosen = selected()) return chosen->getToken(ctx, req);

    std::vector<Error> errors;
    for (size_t i = 0; i < sources_.size(); ++i) {
      log(LogLevel::kVerbose, LogTopic::kCredential, "trying " + std::string(names_[i]));
      if (asking_) asking_(names_[i]);
      Result<AccessToken> r = sources_[i]->getToken(ctx, req);
      if (asking_) asking_({});
      if (r.ok()) {
        if (select(sources_[i])) signedIn(i, req);
        return r;
      }
      if (ctx.done()) return *ctx.err();
      if (isContextEnd(r.error())) return r.error();
      errors.push_back(r.error());
      if (r.error().kind() != ErrorKind::kUnavailable) {
        log(LogLevel::kWarning, LogTopic::kCredential,
            std::string(names_[i]) + " failed, which ends the attempt: " + r.error().message());
        break;
      }
      log(LogLevel::kInformational, LogTopic::kCredential,
          std::string(names_[i]) + " gave way: " + r.error().message());
    }
    return report(errors);
  }

  static Error report(const std::vector<Error>& errors) {
    std::string text =
        std::string(kChainName) + ": failed to acquire a token.\nAttempted credentials:";
    for (const Error& e : errors) text += "\n\t" + indented(e.message());
    const Error& last = errors.back();
    ErrorKind kind =
        last.kind() == ErrorKind::kUnavailable ? ErrorKind::kUnavailable : ErrorKind::kGeneric;
    return Error(std::move(text), last, kind);
  }

  std::shared_ptr<TokenCredential> selected() {
    std::lock_guard<std::mutex> lock(mu_);
    return selected_;
  }

  // True for the call that made the choice.
  bool select(const std::shared_ptr<TokenCredential>& source) {
    std::lock_guard<std::mutex> lock(mu_);
    if (selected_) return false;
    selected_ = source;
    return true;
  }

  static void log(LogLevel level, LogTopic topic, const std::string& text) {
    if (logEnabled()) logWrite(level, topic, std::string(kChainName) + ": " + text);
  }

  // The tenant is the one asked for, else the one the environment names
  // (managed identity has its own), else the source's default.
  void signedIn(size_t i, const TokenRequest& req) const {
    std::string tenant = req.tenantId;
    if (tenant.empty() && names_[i] != "ManagedIdentityCredential") tenant = tenant_;
    log(LogLevel::kInformational, LogTopic::kSignIn,
        "signed in with " + std::string(names_[i]) +
            (tenant.empty() ? ", the source's default tenant" : ", tenant " + tenant));
  }

  const std::vector<std::shared_ptr<TokenCredential>> sources_;
  const std::vector<std::string_view> names_;
  const std::string tenant_;
  const std::function<void(std::string_view)> asking_;
  TokenCache cache_;
  std::mutex mu_;
  std::shared_ptr<TokenCredential> selected_;
};

}  // namespace

Result<std::shared_ptr<TokenCredential>> newDefaultAzureCredential(const Platform& platform,
                                                                   CredentialOptions opts) {
  std::vector<size_t> chosen;
  std::optional<std::string> selector = platform.env.lookup("AZURE_TOKEN_CREDENTIALS");
  if (!selector) {
    chosen = {0, 1, 2, 3, 4, 5};
  } else if (*selector == "dev") {
    chosen = {3, 4, 5};
  } else if (*selector == "prod") {
    chosen = {0, 1, 2};
  } else {
    for (size_t i = 0; i < kDefaultChainSources.size(); ++i) {
      if (equalsIgnoreCase(*selector, kDefaultChainSources[i])) chosen = {i};
    }
    if (chosen.empty()) {
      return Error("invalid AZURE_TOKEN_CREDENTIALS value \"" + *selector +
                   "\". Valid values are \"dev\", \"prod\", or the name of any credential type "
                   "in the default chain. See "
                   "https://github.com/cfgpull/cfgpull#authentication for more information");
    }
  }
  // Probe IMDS briefly only when other sources could serve instead.
  opts.probeImds = chosen.size() > 1;
  // A run that signs in with a developer tool needs its Key Vault token
  // too, most of the time: one tool call is a second or more.
  opts.prefetchVaultToken = true;
  std::vector<std::shared_ptr<TokenCredential>> sources;
  std::vector<std::string_view> names;
  for (size_t i : chosen) {
    sources.push_back(kFactories[i](platform, opts));
    names.push_back(kDefaultChainSources[i]);
  }
  return std::shared_ptr<TokenCredential>(std::make_shared<ChainedCredential>(
      std::move(sources), std::move(names), platform.env.get("AZURE_TENANT_ID"), platform.now,
      opts.asking));
}

}  // namespace cfg
