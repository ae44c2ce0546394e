// AzureCLICredential: a token from the signed-in Azure CLI, through
// `az account get-access-token --output json --resource R [--tenant T]`.
// The CLI missing, not signed in, or failing makes it unavailable.
//
// Safe for concurrent use. It keeps no tokens: the chain caches them.
#pragma once

#include <memory>
#include <string>

#include "identity/credential_options.h"
#include "core/token_credential.h"

namespace cfg {

std::shared_ptr<TokenCredential> newAzureCliCredential(const CredentialOptions& opts);

// Reads the CLI's answer: "accessToken", and "expires_on" (Unix seconds)
// when present, else "expiresOn" in local time. The reason for a refusal
// never quotes the output.
Result<AccessToken> parseAzureCliToken(const std::string& out);

}  // namespace cfg
