// The Microsoft Entra ID token endpoint, as the service principal and
// workload identity sources reach it: {authority}/{tenant}/oauth2/v2.0/token
// with a form-encoded POST. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/cloud.h"
#include "core/token_credential.h"
#include "http/platform.h"
#include "identity/credential_options.h"
#include "url/form.h"

namespace cfg {

// AZURE_AUTHORITY_HOST, or the cloud's authority; only https hosts are
// accepted, since secrets and assertions go there.
Result<std::string> authorityHost(const Environment& env, const Cloud& cloud);

std::string tokenEndpoint(std::string_view authority, std::string_view tenant);

// Posts `grant` plus the request's scope (and claims, when given) and
// reads the answer. Errors begin with `credentialName`; they quote the
// service's error code and description, never the form or the answer.
Result<AccessToken> requestEntraToken(const Context& ctx, const Platform& platform,
                                      const CredentialOptions& opts,
                                      std::string_view credentialName, const std::string& endpoint,
                                      FormFields grant, const TokenRequest& req);

}  // namespace cfg
