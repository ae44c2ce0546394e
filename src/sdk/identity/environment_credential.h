// EnvironmentCredential: a service principal (or user) described by
// environment variables. AZURE_TENANT_ID and AZURE_CLIENT_ID with, in this
// order of preference, AZURE_CLIENT_SECRET; AZURE_CLIENT_CERTIFICATE_PATH
// (PEM or PKCS#12, AZURE_CLIENT_CERTIFICATE_PASSWORD optional,
// AZURE_CLIENT_SEND_CERTIFICATE_CHAIN "1"/"true" to send the chain); or
// AZURE_USERNAME and AZURE_PASSWORD. Missing or unusable settings make it
// unavailable; construction never fails.
//
// Safe for concurrent use. It keeps no tokens: the chain caches them.
#pragma once

#include <memory>

#include "core/token_credential.h"
#include "http/platform.h"
#include "identity/credential_options.h"

namespace cfg {

std::shared_ptr<TokenCredential> newEnvironmentCredential(const Platform& platform,
                                                          const CredentialOptions& opts);

}  // namespace cfg
