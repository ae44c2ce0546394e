// What the three developer-tool sources (Azure CLI, Azure Developer CLI,
// Azure PowerShell) share: the checks that keep the scope and tenant from
// becoming anything but plain arguments, and one bounded run of the tool.
// Every failure of these sources, except the end of the context, is
// kUnavailable: a developer tool that cannot serve passes the request on.
// Safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "identity/credential_options.h"
#include "core/token_credential.h"

namespace cfg {

struct DeveloperTool {
  std::string credentialName;  // "AzureCLICredential"
  std::string displayName;     // "Azure CLI"
  std::string program;         // "az"
};

Error toolUnavailable(const DeveloperTool& tool, std::string_view why);

// The checked scope and the tenant to ask for ("" for the tool's own):
// AZURE_TENANT_ID is the default, further tenants need
// AZURE_ADDITIONALLY_ALLOWED_TENANTS. Claims cannot be passed to a tool.
struct ToolRequest {
  std::string scope;
  std::string tenant;
};
Result<ToolRequest> checkToolRequest(const DeveloperTool& tool, const CredentialOptions& opts,
                                     const TokenRequest& req);

// Runs the tool with `args` (on PATH from opts.env, opts.toolTimeout).
// A run that ends with a non-zero status is returned as it is.
Result<ProcessResult> runTool(const Context& ctx, const DeveloperTool& tool,
                              const CredentialOptions& opts, std::vector<std::string> args);

// The tool's standard error as a short message: trimmed, line breaks kept,
// cut after 1000 bytes; "<program> exited with status N" when empty.
std::string toolMessage(const DeveloperTool& tool, const ProcessResult& run);

}  // namespace cfg
