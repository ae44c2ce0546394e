// WorkloadIdentityCredential: a federated token from a file (Kubernetes
// workload identity): AZURE_FEDERATED_TOKEN_FILE, AZURE_CLIENT_ID and
// AZURE_TENANT_ID. The file is read again for every new token, since the
// platform replaces it before it expires. Missing settings make it
// unavailable; construction never fails.
//
// Safe for concurrent use. It keeps no tokens: the chain caches them.
#pragma once

#include <memory>

#include "core/token_credential.h"
#include "http/platform.h"
#include "identity/credential_options.h"

namespace cfg {

std::shared_ptr<TokenCredential> newWorkloadIdentityCredential(const Platform& platform,
                                                               const CredentialOptions& opts);

}  // namespace cfg
