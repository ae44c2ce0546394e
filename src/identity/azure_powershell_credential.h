// AzurePowerShellCredential: a token from the signed-in Azure PowerShell,
// through `pwsh -NoProfile -NonInteractive -Command <script>`, where the
// script calls Get-AzAccessToken for the resource (and -TenantId) and
// prints {"Token": ..., "ExpiresOn": Unix seconds}. The resource and tenant
// enter the script only after the character checks of developer_tool.h,
// inside single quotes. PowerShell or Az.Accounts missing, not signed in,
// or failing makes it unavailable.
//
// Safe for concurrent use. It keeps no tokens: the chain caches them.
#pragma once

#include <memory>
#include <string>

#include "identity/credential_options.h"
#include "core/token_credential.h"

namespace cfg {

std::shared_ptr<TokenCredential> newAzurePowerShellCredential(const CredentialOptions& opts);

// The script for a checked resource and tenant ("" for none).
std::string powerShellTokenScript(const std::string& resource, const std::string& tenant);

// The last line of `out` that holds a JSON object with Token and ExpiresOn.
Result<AccessToken> parsePowerShellToken(const std::string& out);

}  // namespace cfg
