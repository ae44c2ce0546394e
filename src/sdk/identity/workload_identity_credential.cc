#include "identity/workload_identity_credential.h"

#include <optional>

#include "core/ascii.h"
#include "core/regular_file.h"
#include "identity/entra_token.h"
#include "identity/tenant.h"

namespace cfg {

namespace {

constexpr const char* kName = "WorkloadIdentityCredential";
constexpr std::size_t kMaxTokenFile = 64 * 1024;

class WorkloadIdentityCredential : public TokenCredential {
 public:
  WorkloadIdentityCredential(const Platform& platform, const CredentialOptions& opts)
      : platform_(platform), opts_(opts) {
    const Environment& env = platform.env;
    file_ = env.get("AZURE_FEDERATED_TOKEN_FILE");
    clientId_ = env.get("AZURE_CLIENT_ID");
    tenant_ = env.get("AZURE_TENANT_ID");
    allowed_ = parseAllowedTenants(env.get("AZURE_ADDITIONALLY_ALLOWED_TENANTS"));
    if (file_.empty()) {
      problem_ = "missing environment variable AZURE_FEDERATED_TOKEN_FILE";
    } else if (clientId_.empty()) {
      problem_ = "missing environment variable AZURE_CLIENT_ID";
    } else if (tenant_.empty()) {
      problem_ = "missing environment variable AZURE_TENANT_ID";
    } else if (!validTenantId(tenant_)) {
      problem_ = "AZURE_TENANT_ID is not a valid tenant ID";
    } else if (auto host = authorityHost(env, *platform.cloud); !host.ok()) {
      problem_ = host.error().message();
    } else {
      authority_ = *host;
    }
  }

  Result<AccessToken> getToken(const Context& ctx, const TokenRequest& req) override {
    if (problem_) return Error(std::string(kName) + ": " + *problem_, ErrorKind::kUnavailable);
    Result<std::string> tenant = resolveTenant(tenant_, req.tenantId, kName, allowed_);
    if (!tenant.ok()) return tenant.error();
    Result<std::string> assertion = readAssertion();
    if (!assertion.ok()) return assertion.error();
    FormFields grant = {
        {"client_assertion", *assertion},
        {"client_assertion_type", "urn:ietf:params:oauth:client-assertion-type:jwt-bearer"},
        {"client_id", clientId_},
        {"grant_type", "client_credentials"}};
    return requestEntraToken(ctx, platform_, opts_, kName, tokenEndpoint(authority_, *tenant),
                             std::move(grant), req);
  }

 private:
  Result<std::string> readAssertion() const {
    std::string where =
        std::string(kName) + ": reading the federated token file \"" + file_ + "\": ";
    // A named pipe or a device is refused: it could hold the run for good.
    Result<std::string> read = readRegularFile(file_, kMaxTokenFile);
    if (!read) return Error(where + read.error().message());
    const std::string& text = *read;
    if (text.size() > kMaxTokenFile) return Error(where + "the file is too large");
    // The token itself holds no white space; a final line feed is common.
    std::string_view token = trim(text, " \t\r\n");
    if (token.empty()) return Error(where + "the file is empty");
    return std::string(token);
  }

  Platform platform_;
  CredentialOptions opts_;
  std::string file_, clientId_, tenant_, authority_;
  std::vector<std::string> allowed_;
  std::optional<std::string> problem_;
};

}  // namespace

std::shared_ptr<TokenCredential> newWorkloadIdentityCredential(const Platform& platform,
                                                               const CredentialOptions& opts) {
  return std::make_shared<WorkloadIdentityCredential>(platform, opts);
}

}  // namespace cfg
