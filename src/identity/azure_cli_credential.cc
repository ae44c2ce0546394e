#include "identity/azure_cli_credential.h"

#include <nlohmann/json.hpp>

#include "identity/developer_tool.h"
#include "identity/expiry.h"
#include "identity/scope.h"

namespace cfg {

namespace {

const DeveloperTool kTool{"AzureCLICredential", "Azure CLI", "az"};

class AzureCliCredential : public TokenCredential {
 public:
  explicit AzureCliCredential(const CredentialOptions& opts) : opts_(opts) {}

  Result<AccessToken> getToken(const Context& ctx, const TokenRequest& req) override {
    Result<ToolRequest> checked = checkToolRequest(kTool, opts_, req);
    if (!checked.ok()) return checked.error();
    std::vector<std::string> args = {"account", "get-access-token", "--output", "json",
                                     "--resource", scopeToResource(checked->scope)};
    if (!checked->tenant.empty()) {
      args.push_back("--tenant");
      args.push_back(checked->tenant);
    }
    Result<ProcessResult> run = runTool(ctx, kTool, opts_, std::move(args));
    if (!run.ok()) return run.error();
    if (run->exitCode != 0 || run->signal != 0) {
      const std::string& err = run->err;
      if (err.find("az login") != std::string::npos ||
          err.find("az account set") != std::string::npos) {
        return toolUnavailable(kTool, "the Azure CLI is not signed in; run 'az login'");
      }
      return toolUnavailable(kTool, toolMessage(kTool, *run));
    }
    Result<AccessToken> token = parseAzureCliToken(run->out);
    if (!token.ok()) {
      return toolUnavailable(kTool, "unexpected output from az: " + token.error().message());
    }
    return token;
  }

 private:
  CredentialOptions opts_;
};

}  // namespace

Result<AccessToken> parseAzureCliToken(const std::string& out) {
  nlohmann::json j = nlohmann::json::parse(out, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Error("not a JSON object");
  auto token = j.find("accessToken");
  if (token == j.end() || !token->is_string() || token->get_ref<const std::string&>().empty()) {
    return Error("no accessToken");
  }
  AccessToken at;
  at.token = token->get<std::string>();
  if (auto on = unixSecondsMember(j, "expires_on")) {
    at.expiresOn = *on;
    return at;
  }
  if (auto on = j.find("expiresOn"); on != j.end() && on->is_string()) {
    // Local time as az prints it; RFC 3339 in some older Cloud Shell images.
    const std::string& text = on->get_ref<const std::string&>();
    if (auto t = parseLocalDateTime(text); t || (t = parseRfc3339(text))) {
      at.expiresOn = *t;
      return at;
    }
  }
  return Error("no readable expires_on or expiresOn");
}

std::shared_ptr<TokenCredential> newAzureCliCredential(const CredentialOptions& opts) {
  return std::make_shared<AzureCliCredential>(opts);
}

}  // namespace cfg
