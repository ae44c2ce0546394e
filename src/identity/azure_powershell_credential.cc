#include "identity/azure_powershell_credential.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "identity/developer_tool.h"
#include "identity/expiry.h"
#include "identity/scope.h"

namespace cfg {

namespace {

const DeveloperTool kTool{"AzurePowerShellCredential", "Azure PowerShell", "pwsh"};
constexpr const char* kNoModule = "NoAzAccountModule";

class AzurePowerShellCredential : public TokenCredential {
 public:
  explicit AzurePowerShellCredential(const CredentialOptions& opts) : opts_(opts) {}

  Result<AccessToken> getToken(const Context& ctx, const TokenRequest& req) override {
    Result<ToolRequest> checked = checkToolRequest(kTool, opts_, req);
    if (!checked.ok()) return checked.error();
    std::string script = powerShellTokenScript(scopeToResource(checked->scope), checked->tenant);
    Result<ProcessResult> run =
        runTool(ctx, kTool, opts_, {"-NoProfile", "-NonInteractive", "-Command", script});
    if (!run.ok()) return run.error();
    if (run->out.find(kNoModule) != std::string::npos) {
      return toolUnavailable(kTool, "the Az.Accounts module (2.2.0 or later) is not installed");
    }
    if (run->err.find("Connect-AzAccount") != std::string::npos ||
        run->out.find("Connect-AzAccount") != std::string::npos) {
      return toolUnavailable(kTool, "Azure PowerShell is not signed in; run Connect-AzAccount");
    }
    if (run->exitCode != 0 || run->signal != 0) {
      return toolUnavailable(kTool, toolMessage(kTool, *run));
    }
    Result<AccessToken> token = parsePowerShellToken(run->out);
    if (!token.ok()) {
      return toolUnavailable(kTool, "unexpected output from pwsh: " + token.error().message());
    }
    return token;
  }

 private:
  CredentialOptions opts_;
};

}  // namespace

std::string powerShellTokenScript(const std::string& resource, const std::string& tenant) {
  std::string s =
      "$ErrorActionPreference = 'Stop'\n"
      "$m = Import-Module Az.Accounts -MinimumVersion 2.2.0 -PassThru -ErrorAction "
      "SilentlyContinue\n"
      "if (-not $m) { Write-Output '" +
      std::string(kNoModule) +
      "'; exit }\n"
      "$params = @{ ResourceUrl = '" +
      resource + "'; WarningAction = 'Ignore' }\n";
  if (!tenant.empty()) s += "$params['TenantId'] = '" + tenant + "'\n";
  s +=
      "$t = Get-AzAccessToken @params\n"
      "$token = $t.Token\n"
      "if ($token -is [System.Security.SecureString]) {\n"
      "  $token = [System.Net.NetworkCredential]::new('', $token).Password\n"
      "}\n"
      "[pscustomobject]@{ Token = $token; ExpiresOn = $t.ExpiresOn.ToUnixTimeSeconds() } | "
      "ConvertTo-Json -Compress\n";
  return s;
}

Result<AccessToken> parsePowerShellToken(const std::string& out) {
  std::istringstream lines(out);
  std::string line;
  std::optional<nlohmann::json> found;
  while (std::getline(lines, line)) {
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] != '{') continue;
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("Token")) found = std::move(j);
  }
  if (!found) return Error("no JSON object with a Token");
  const nlohmann::json& j = *found;
  if (!j.at("Token").is_string() || j.at("Token").get_ref<const std::string&>().empty()) {
    return Error("Token is not a text");
  }
  auto seconds = j.contains("ExpiresOn") ? secondsIn(j.at("ExpiresOn")) : std::nullopt;
  auto expires = seconds ? unixTime(*seconds) : std::nullopt;
  if (!expires) return Error("no readable ExpiresOn");
  return AccessToken{j.at("Token").get<std::string>(), *expires};
}

std::shared_ptr<TokenCredential> newAzurePowerShellCredential(const CredentialOptions& opts) {
  return std::make_shared<AzurePowerShellCredential>(opts);
}

}  // namespace cfg
