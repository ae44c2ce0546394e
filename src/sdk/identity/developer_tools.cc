#include "identity/developer_tools.h"

#include <optional>
#include <sstream>

#include "identity/scope.h"
#include "identity/token_answer.h"
#include "identity/token_tenant.h"
#include "json/parse.h"

namespace cfg {

namespace {

constexpr const char* kNoModule = "NoAzAccountModule";

// Appends the tenant option when a tenant is asked for.
std::vector<std::string> withTenant(std::vector<std::string> args, const char* option,
                                    const std::string& tenant) {
  if (!tenant.empty()) {
    args.push_back(option);
    args.push_back(tenant);
  }
  return args;
}

std::vector<std::string> azureCliArgs(const ToolRequest& r) {
  return withTenant(
      {"account", "get-access-token", "--output", "json", "--resource", scopeToResource(r.scope)},
      "--tenant", r.tenant);
}

std::vector<std::string> azdArgs(const ToolRequest& r) {
  return withTenant({"auth", "token", "--output", "json", "--scope", r.scope}, "--tenant-id",
                    r.tenant);
}

std::vector<std::string> powerShellArgs(const ToolRequest& r) {
  return {"-NoProfile", "-NonInteractive", "-Command",
          powerShellTokenScript(scopeToResource(r.scope), r.tenant)};
}

// With --output json, azd writes its messages as JSON lines
// {"type": "consoleMessage", "data": {"message": ...}}; take their text,
// or all of it when there are none.
std::string azdMessages(const std::string& err) {
  std::istringstream lines(err);
  std::string line, text;
  while (std::getline(lines, line)) {
    JsonValue j = parseJsonAnswer(line);
    if (!j.is_object()) continue;
    auto data = j.find("data");
    if (data == j.end() || !data->is_object()) continue;
    auto msg = data->find("message");
    if (msg != data->end() && msg->is_string()) text += msg->get<std::string>() + "\n";
  }
  return text.empty() ? err : text;
}

constexpr std::string_view kAzNotSignedIn = "the Azure CLI is not signed in; run 'az login'";
constexpr ToolPhrase kAzurePhrases[] = {
    {"az login", ToolPhrase::kErr, kAzNotSignedIn},
    {"az account set", ToolPhrase::kErr, kAzNotSignedIn},
};
constexpr ToolPhrase kAzdPhrases[] = {
    {"azd auth login", ToolPhrase::kErr,
     "the Azure Developer CLI is not signed in; run 'azd auth login'"},
};
constexpr ToolPhrase kPowerShellPhrases[] = {
    {kNoModule, ToolPhrase::kOut, "the Az.Accounts module (2.2.0 or later) is not installed"},
    {"Connect-AzAccount", ToolPhrase::kEither,
     "Azure PowerShell is not signed in; run Connect-AzAccount"},
};

}  // namespace

const DeveloperTool kAzureCliTool{"AzureCLICredential", "Azure CLI", "az",    azureCliArgs,
                                  kAzurePhrases,        false,       nullptr, parseAzureCliToken,
                                  azureCliTenant};
const DeveloperTool kAzureDeveloperCliTool{"AzureDeveloperCLICredential",
                                           "Azure Developer CLI",
                                           "azd",
                                           azdArgs,
                                           kAzdPhrases,
                                           false,
                                           azdMessages,
                                           parseAzdToken,
                                           nullptr};
const DeveloperTool kAzurePowerShellTool{"AzurePowerShellCredential",
                                         "Azure PowerShell",
                                         "pwsh",
                                         powerShellArgs,
                                         kPowerShellPhrases,
                                         true,
                                         nullptr,
                                         parsePowerShellToken,
                                         nullptr};

Result<AccessToken> parseAzureCliToken(const std::string& out) {
  return readTokenAnswerText(out, kAzureCliAnswer, TimePoint{});
}

std::optional<std::string> azureCliTenant(const std::string& out) {
  return tenantMember(out, "tenant");
}

Result<AccessToken> parseAzdToken(const std::string& out) {
  return readTokenAnswerText(out, kAzdAnswer, TimePoint{});
}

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
  s += "$t = Get-AzAccessToken @params\n"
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
  std::optional<JsonValue> found;
  while (std::getline(lines, line)) {
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] != '{') continue;
    JsonValue j = parseJsonAnswer(line);
    if (j.is_object() && j.contains("Token")) found = std::move(j);
  }
  if (!found) return Error(std::string(kPowerShellAnswer.notAnObject));
  return readTokenAnswer(*found, kPowerShellAnswer, TimePoint{});
}

}  // namespace cfg
