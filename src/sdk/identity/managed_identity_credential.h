// ManagedIdentityCredential: the identity Azure gives the machine or app
// the tool runs on. The environment says which endpoint serves it:
//   IDENTITY_ENDPOINT + IDENTITY_HEADER   App Service / Functions
//   IDENTITY_ENDPOINT + IMDS_ENDPOINT     Azure Arc (key-file challenge)
//   MSI_ENDPOINT + MSI_SECRET             App Service (older), Azure Machine Learning
//   MSI_ENDPOINT                          Cloud Shell
//   the Arc agent's himds installed       Azure Arc at the agent's local endpoint
//   otherwise                             the VM metadata endpoint (IMDS),
//                                         host from AZURE_POD_IDENTITY_AUTHORITY_HOST
// AZURE_CLIENT_ID, when set, names a user-assigned identity. Tenants play
// no part. With opts.probeImds (other sources follow in the chain) a first
// short probe of IMDS makes an unreachable endpoint, or one that does not
// answer as IMDS does, unavailable at once.
//
// Safe for concurrent use. It keeps no tokens: the chain caches them.
#pragma once

#include <memory>

#include "core/token_credential.h"
#include "http/platform.h"
#include "identity/credential_options.h"

namespace cfg {

std::shared_ptr<TokenCredential> newManagedIdentityCredential(const Platform& platform,
                                                              const CredentialOptions& opts);

}  // namespace cfg
