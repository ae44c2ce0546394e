#include "identity/azure_developer_cli_credential.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "identity/developer_tool.h"
#include "identity/expiry.h"

namespace cfg {

namespace {

const DeveloperTool kTool{"AzureDeveloperCLICredential", "Azure Developer CLI", "azd"};

// With --output json, azd writes its messages as JSON lines
// {"type": "consoleMessage", "data": {"message": ...}}; take their text.
std::string azdMessage(const ProcessResult& run) {
  std::istringstream lines(run.err);
  std::string line, text;
  while (std::getline(lines, line)) {
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object()) continue;
    auto data = j.find("data");
    if (data == j.end() || !data->is_object()) continue;
    auto msg = data->find("message");
    if (msg != data->end() && msg->is_string()) text += msg->get<std::string>() + "\n";
  }
  if (text.empty()) return toolMessage(kTool, run);
  ProcessResult plain = run;
  plain.err = text;
  return toolMessage(kTool, plain);
}

class AzureDeveloperCliCredential : public TokenCredential {
 public:
  explicit AzureDeveloperCliCredential(const CredentialOptions& opts) : opts_(opts) {}

  Result<AccessToken> getToken(const Context& ctx, const TokenRequest& req) override {
    Result<ToolRequest> checked = checkToolRequest(kTool, opts_, req);
    if (!checked.ok()) return checked.error();
    std::vector<std::string> args = {"auth", "token", "--output", "json", "--scope",
                                     checked->scope};
    if (!checked->tenant.empty()) {
      args.push_back("--tenant-id");
      args.push_back(checked->tenant);
    }
    Result<ProcessResult> run = runTool(ctx, kTool, opts_, std::move(args));
    if (!run.ok()) return run.error();
    if (run->exitCode != 0 || run->signal != 0) {
      if (run->err.find("azd auth login") != std::string::npos) {
        return toolUnavailable(kTool,
                               "the Azure Developer CLI is not signed in; run 'azd auth login'");
      }
      return toolUnavailable(kTool, azdMessage(*run));
    }
    Result<AccessToken> token = parseAzdToken(run->out);
    if (!token.ok()) {
      return toolUnavailable(kTool, "unexpected output from azd: " + token.error().message());
    }
    return token;
  }

 private:
  CredentialOptions opts_;
};

}  // namespace

Result<AccessToken> parseAzdToken(const std::string& out) {
  nlohmann::json j = nlohmann::json::parse(out, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Error("not a JSON object");
  auto token = j.find("token");
  if (token == j.end() || !token->is_string() || token->get_ref<const std::string&>().empty()) {
    return Error("no token");
  }
  auto on = j.find("expiresOn");
  if (on == j.end() || !on->is_string()) return Error("no expiresOn");
  auto t = parseRfc3339(on->get_ref<const std::string&>());
  if (!t) return Error("expiresOn is not an RFC 3339 time");
  return AccessToken{token->get<std::string>(), *t};
}

std::shared_ptr<TokenCredential> newAzureDeveloperCliCredential(const CredentialOptions& opts) {
  return std::make_shared<AzureDeveloperCliCredential>(opts);
}

}  // namespace cfg
