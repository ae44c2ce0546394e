// A token from a signed-in developer tool (Azure CLI, Azure Developer CLI,
// Azure PowerShell). One credential runs every tool the same way: check the
// scope and tenant so they stay plain arguments, run the tool once within
// bounds, read its failure, parse its answer. What differs per tool is a row
// of DeveloperTool (the rows are in developer_tools.h).
// Every failure, except the end of the context, is kUnavailable: a developer
// tool that cannot serve passes the request on. Safe for concurrent use; it
// keeps no tokens (the chain caches them), except the one Key Vault token
// that CredentialOptions::prefetchVaultToken asks for, until a request of
// its scope and tenant takes it. That second child ends with the first run
// when that run fails, with the context of the request that started it, and
// with the credential.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/token_credential.h"
#include "http/platform.h"
#include "identity/credential_options.h"

namespace cfg {

// The checked scope and the tenant to ask for ("" for the tool's own):
// AZURE_TENANT_ID is the default, further tenants need
// AZURE_ADDITIONALLY_ALLOWED_TENANTS. Claims cannot be passed to a tool.
struct ToolRequest {
  std::string scope;
  std::string tenant;
};

// A text in the tool's output that tells why it cannot serve.
struct ToolPhrase {
  enum Stream { kOut, kErr, kEither };
  std::string_view text;
  Stream in;
  std::string_view reason;
};

struct DeveloperTool {
  std::string_view credentialName;  // "AzureCLICredential"
  std::string_view displayName;     // "Azure CLI"
  std::string_view program;         // "az", run from PATH
  std::vector<std::string> (*args)(const ToolRequest&);
  // Tried in order after a failed run, and after any run when
  // phrasesAfterSuccess (a script may report and still exit 0).
  std::span<const ToolPhrase> phrases;
  bool phrasesAfterSuccess;
  // The tool's standard error as plain text; nullptr when it is already.
  std::string (*plainErr)(const std::string& err);
  // The answer of a successful run. Its reasons never quote the output.
  Result<AccessToken> (*parse)(const std::string& out);
  // The tenant a successful answer says its token is for; nullptr when the
  // answer does not say.
  std::optional<std::string> (*answerTenant)(const std::string& out);
};

std::shared_ptr<TokenCredential> newDeveloperToolCredential(const Platform& platform,
                                                            const DeveloperTool& tool,
                                                            const CredentialOptions& opts);

}  // namespace cfg
