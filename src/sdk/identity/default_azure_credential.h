// The default Azure credential chain (DefaultAzureCredential). Sources in
// order: EnvironmentCredential, WorkloadIdentityCredential,
// ManagedIdentityCredential, AzureCLICredential,
// AzureDeveloperCLICredential, AzurePowerShellCredential.
// AZURE_TOKEN_CREDENTIALS narrows it: "dev" to the last three, "prod" to
// the first three, a source's name (any letter case) to that source alone;
// any other value fails construction. Nothing else fails construction: a
// source without its settings reports itself unavailable when asked.
//
// The first request tries the sources in order; an unavailable one passes
// it on, any other failure ends the attempt. The first source that yields
// a token serves every later request. Tokens are cached per (scope, tenant,
// claims) and renewed before they expire; concurrent requests for one key
// share one fetch. A developer tool asked for the Resource Manager token
// asks for the cloud's Key Vault token at the same time (see
// developer_tool.h). Safe for concurrent use.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "core/token_credential.h"
#include "http/platform.h"
#include "identity/credential_options.h"

namespace cfg {

inline constexpr std::array<std::string_view, 6> kDefaultChainSources = {
    "EnvironmentCredential", "WorkloadIdentityCredential",  "ManagedIdentityCredential",
    "AzureCLICredential",    "AzureDeveloperCLICredential", "AzurePowerShellCredential"};

// The chain, reaching outside through `platform` (copied into each source).
Result<std::shared_ptr<TokenCredential>> newDefaultAzureCredential(const Platform& platform,
                                                                   CredentialOptions opts);

}  // namespace cfg
