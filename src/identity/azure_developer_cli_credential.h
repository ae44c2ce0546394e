// AzureDeveloperCLICredential: a token from the signed-in Azure Developer
// CLI, through `azd auth token --output json --scope S [--tenant-id T]`.
// The tool missing, not signed in, or failing makes it unavailable.
//
// Safe for concurrent use. It keeps no tokens: the chain caches them.
#pragma once

#include <memory>
#include <string>

#include "identity/credential_options.h"
#include "core/token_credential.h"

namespace cfg {

std::shared_ptr<TokenCredential> newAzureDeveloperCliCredential(const CredentialOptions& opts);

// Reads azd's answer: {"token": ..., "expiresOn": RFC 3339}.
Result<AccessToken> parseAzdToken(const std::string& out);

}  // namespace cfg
