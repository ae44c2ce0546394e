#include "identity/developer_tool.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/ascii.h"
#include "core/quote.h"
#include "http/message.h"
#include "identity/scope.h"
#include "identity/tenant.h"
#include "identity/token_tenant.h"

namespace cfg {

namespace {

constexpr std::size_t kMaxMessage = 1000;

Error toolUnavailable(const DeveloperTool& tool, std::string_view why) {
  return Error(std::string(tool.credentialName) + ": " + std::string(why), ErrorKind::kUnavailable);
}

Result<ToolRequest> checkToolRequest(const Platform& platform, const DeveloperTool& tool,
                                     const TokenRequest& req) {
  const std::string display(tool.displayName);
  if (!validScope(req.scope)) {
    return toolUnavailable(tool,
                           "the scope holds characters that cannot be passed to the " + display);
  }
  if (!req.claims.empty()) {
    return toolUnavailable(tool, "the " + display +
                                     " cannot add the claims this request needs; sign in to it "
                                     "again and retry");
  }
  std::vector<std::string> allowed =
      parseAllowedTenants(platform.env.get("AZURE_ADDITIONALLY_ALLOWED_TENANTS"));
  Result<std::string> tenant = resolveTenant(platform.env.get("AZURE_TENANT_ID"), req.tenantId,
                                             std::string(tool.credentialName), allowed);
  if (!tenant.ok()) return Error(tenant.error().message(), ErrorKind::kUnavailable);
  if (!tenant->empty() && !validTenantId(*tenant)) {
    return toolUnavailable(tool,
                           "invalid tenant ID; a tenant ID holds only letters, digits, "
                           "\".\" and \"-\"");
  }
  return ToolRequest{req.scope, *tenant};
}

// One run with an argument vector, never a shell; a run that ends with a
// non-zero status is returned as it is.
Result<ProcessResult> runTool(const Context& ctx, const Platform& platform,
                              const DeveloperTool& tool, const CredentialOptions& opts,
                              std::vector<std::string> args) {
  Command cmd;
  cmd.program = std::string(tool.program);
  cmd.args = std::move(args);
  cmd.searchPath = platform.env.get("PATH");
  cmd.timeout = opts.toolTimeout;
  Result<ProcessResult> r = platform.runProcess(ctx, cmd);
  if (r.ok()) return r;
  if (isContextEnd(r.error())) return r.error();
  const std::string display(tool.displayName);
  if (r.error().kind() == ErrorKind::kUnavailable) {
    if (r.error().message().find("not found on PATH") != std::string::npos) {
      return toolUnavailable(tool, display + " not found on PATH");
    }
    return toolUnavailable(tool, display + " cannot be started: " + r.error().message());
  }
  return toolUnavailable(tool, r.error().message());
}

// The standard error as a short message: trimmed, line breaks kept, cut
// after 1000 bytes; "<program> exited with status N" when empty.
std::string toolMessage(const DeveloperTool& tool, const ProcessResult& run) {
  std::string text;
  for (char c : tool.plainErr ? tool.plainErr(run.err) : run.err) {
    if (c != '\r') text += c;
  }
  std::string_view trimmed = trim(text, " \t\n");
  if (trimmed.empty()) {
    const std::string program(tool.program);
    if (run.signal != 0) return program + " ended by signal " + std::to_string(run.signal);
    return program + " exited with status " + std::to_string(run.exitCode);
  }
  text = std::string(trimmed);
  if (text.size() > kMaxMessage) text = text.substr(0, kMaxMessage) + "...";
  // The tool's words reach the terminal: no escape sequence of theirs does.
  return escapeControls(text, "\n\t");
}

bool holds(const ProcessResult& run, const ToolPhrase& p) {
  auto in = [&](const std::string& s) { return s.find(p.text) != std::string::npos; };
  return (p.in != ToolPhrase::kErr && in(run.out)) || (p.in != ToolPhrase::kOut && in(run.err));
}

// One run of the tool for a checked request, its answer read; `tenant`,
// when given, receives the tenant the answer says the token is for.
Result<AccessToken> askTool(const Context& ctx, const Platform& platform, const DeveloperTool& tool,
                            const CredentialOptions& opts, const ToolRequest& req,
                            std::optional<std::string>* tenant = nullptr) {
  Result<ProcessResult> run = runTool(ctx, platform, tool, opts, tool.args(req));
  if (!run.ok()) return run.error();
  bool failed = run->exitCode != 0 || run->signal != 0;
  if (failed || tool.phrasesAfterSuccess) {
    for (const ToolPhrase& p : tool.phrases) {
      if (holds(*run, p)) return toolUnavailable(tool, p.reason);
    }
  }
  if (failed) return toolUnavailable(tool, toolMessage(tool, *run));
  Result<AccessToken> token = tool.parse(run->out);
  if (!token.ok()) {
    return toolUnavailable(tool, "unexpected output from " + std::string(tool.program) + ": " +
                                     token.error().message());
  }
  if (tenant != nullptr && tool.answerTenant != nullptr) *tenant = tool.answerTenant(run->out);
  return token;
}

// The Key Vault token asked for beside the Resource Manager one, in a
// thread of its own, under a context derived from that request's. It
// serves one later request of the same scope, for the same tenant: the one
// it was asked for, or, when the tool chose its default tenant, the tenant
// the token names (its tid claim), else the one the tool's answer names.
class VaultPrefetch {
 public:
  VaultPrefetch() = default;
  VaultPrefetch(const VaultPrefetch&) = delete;
  VaultPrefetch& operator=(const VaultPrefetch&) = delete;
  ~VaultPrefetch() { stop(); }

  // Once per credential; false when it had been started before.
  bool start(const Context& ctx, const Platform& platform, const DeveloperTool& tool,
             const CredentialOptions& opts, ToolRequest req) {
    std::lock_guard<std::mutex> lock(mu_);
    if (started_) return false;
    started_ = true;
    req_ = std::move(req);
    auto [child, cancel] = withCancel(ctx);
    cancel_ = std::move(cancel);
    try {
      thread_ = std::thread([this, child = child, &platform, &tool, &opts, req = req_] {
        std::optional<std::string> answered;
        Result<AccessToken> r = askTool(child, platform, tool, opts, req, &answered);
        std::optional<std::string> tenant = r.ok() ? tokenTenant(r->token) : std::nullopt;
        std::lock_guard<std::mutex> l(mu_);
        result_ = std::move(r);
        tenant_ = tenant ? tenant : answered;
        cv_.notify_all();
      });
    } catch (const std::system_error&) {
      // No thread to be had: the Key Vault token is asked for when needed.
      result_ = Error("no thread for the second run");
      return false;
    }
    return true;
  }

  // Ends the run (the tool's process group is killed) and waits for the
  // thread, which then ends at once. Safe to call more than once.
  void stop() {
    std::thread thread;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (cancel_) cancel_();
      thread = std::move(thread_);
    }
    if (thread.joinable()) thread.join();
  }

  // The prefetched token when it serves `req`, waiting for it if need be;
  // nullopt when it does not serve (the caller asks the tool itself), or
  // the end of `ctx` while waiting.
  std::optional<Result<AccessToken>> take(const Context& ctx, const ToolRequest& req,
                                          const Clock& now) {
    Context::Subscription wake = ctx.onDone([this] {
      std::lock_guard<std::mutex> l(mu_);
      cv_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mu_);
    if (!started_ || taken_ || req.scope != req_.scope) return std::nullopt;
    const bool sameCommand = req.tenant == req_.tenant;
    // A tenant named on its command line is the one it is for.
    if (!sameCommand && !req_.tenant.empty()) return std::nullopt;
    cv_.wait(lock, [&] { return result_.has_value() || ctx.done(); });
    if (!result_) return Result<AccessToken>(ctx.err().value_or(canceledError()));
    if (!result_->ok()) {
      taken_ = true;  // a failed run serves nobody
      return std::nullopt;
    }
    if (!sameCommand && !(tenant_ && equalsIgnoreCase(*tenant_, req.tenant))) return std::nullopt;
    if (now() >= result_->value().expiresOn) return std::nullopt;
    taken_ = true;
    return std::move(*result_);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  // Guarded by mu_:
  bool started_ = false;
  bool taken_ = false;
  ToolRequest req_;
  Release cancel_;
  std::thread thread_;
  std::optional<Result<AccessToken>> result_;
  std::optional<std::string> tenant_;  // whom result_'s token is for, when known
};

class DeveloperToolCredential : public TokenCredential {
 public:
  DeveloperToolCredential(const Platform& platform, const DeveloperTool& tool,
                          const CredentialOptions& opts)
      : platform_(platform), tool_(tool), opts_(opts) {}

  Result<AccessToken> getToken(const Context& ctx, const TokenRequest& req) override {
    Result<ToolRequest> checked = checkToolRequest(platform_, tool_, req);
    if (!checked.ok()) return checked.error();
    const bool prefetching = startPrefetch(ctx, req);
    if (std::optional<Result<AccessToken>> early = prefetch_.take(ctx, *checked, platform_.now)) {
      return std::move(*early);
    }
    Result<AccessToken> token = askTool(ctx, platform_, tool_, opts_, *checked);
    // A tool that cannot give the first token will not give the second:
    // the chain moves on, and the second child goes.
    if (prefetching && !token.ok()) prefetch_.stop();
    return token;
  }

 private:
  // Starts the Key Vault request when `req` is the first request for the
  // Resource Manager token of the tool's default tenant.
  bool startPrefetch(const Context& ctx, const TokenRequest& req) {
    if (!opts_.prefetchVaultToken) return false;
    const Cloud& cloud = *platform_.cloud;
    if (req.scope != cloud.resourceManagerScope || !req.tenantId.empty()) return false;
    if (!req.claims.empty()) return false;
    Result<ToolRequest> vault =
        checkToolRequest(platform_, tool_, TokenRequest{std::string(cloud.keyVaultScope), "", ""});
    if (!vault.ok()) return false;
    return prefetch_.start(ctx, platform_, tool_, opts_, std::move(*vault));
  }

  const Platform platform_;
  const DeveloperTool tool_;
  CredentialOptions opts_;
  // Declared last: its thread reads platform_, tool_ and opts_, so it is
  // stopped first.
  VaultPrefetch prefetch_;
};

}  // namespace

std::shared_ptr<TokenCredential> newDeveloperToolCredential(const Platform& platform,
                                                            const DeveloperTool& tool,
                                                            const CredentialOptions& opts) {
  return std::make_shared<DeveloperToolCredential>(platform, tool, opts);
}

}  // namespace cfg
