#include "identity/environment_credential.h"

#include <mutex>
#include <optional>

#include "identity/client_certificate.h"
#include "identity/entra_token.h"
#include "identity/tenant.h"

namespace cfg {

namespace {

constexpr const char* kName = "EnvironmentCredential";
constexpr const char* kAssertionType = "urn:ietf:params:oauth:client-assertion-type:jwt-bearer";

Error unavailable(const std::string& why) {
  return Error(std::string(kName) + ": " + why, ErrorKind::kUnavailable);
}

class EnvironmentCredential : public TokenCredential {
 public:
  EnvironmentCredential(const Platform& platform, const CredentialOptions& opts)
      : platform_(platform), opts_(opts) {
    const Environment& env = platform.env;
    tenant_ = env.get("AZURE_TENANT_ID");
    clientId_ = env.get("AZURE_CLIENT_ID");
    secret_ = env.get("AZURE_CLIENT_SECRET");
    certPath_ = env.get("AZURE_CLIENT_CERTIFICATE_PATH");
    certPassword_ = env.get("AZURE_CLIENT_CERTIFICATE_PASSWORD");
    username_ = env.get("AZURE_USERNAME");
    password_ = env.get("AZURE_PASSWORD");
    std::string chain = env.get("AZURE_CLIENT_SEND_CERTIFICATE_CHAIN");
    sendChain_ = chain == "1" || equalsIgnoreCase(chain, "true");
    allowed_ = parseAllowedTenants(env.get("AZURE_ADDITIONALLY_ALLOWED_TENANTS"));

    if (tenant_.empty()) {
      problem_ = "missing environment variable AZURE_TENANT_ID";
    } else if (!validTenantId(tenant_)) {
      problem_ = "AZURE_TENANT_ID is not a valid tenant ID";
    } else if (clientId_.empty()) {
      problem_ = "missing environment variable AZURE_CLIENT_ID";
    } else if (secret_.empty() && certPath_.empty() && (username_.empty() || password_.empty())) {
      problem_ =
          "incomplete environment variable configuration. Only AZURE_TENANT_ID and "
          "AZURE_CLIENT_ID are set";
    } else if (auto host = authorityHost(env, *platform.cloud); !host.ok()) {
      problem_ = host.error().message();
    } else {
      authority_ = *host;
    }
  }

  Result<AccessToken> getToken(const Context& ctx, const TokenRequest& req) override {
    if (problem_) return unavailable(*problem_);
    Result<std::string> tenant = resolveTenant(tenant_, req.tenantId, kName, allowed_);
    if (!tenant.ok()) return tenant.error();
    std::string endpoint = tokenEndpoint(authority_, *tenant);

    FormFields grant;
    if (!secret_.empty()) {
      grant = {{"client_id", clientId_},
               {"client_secret", secret_},
               {"grant_type", "client_credentials"}};
    } else if (!certPath_.empty()) {
      Result<ClientCertificate> cert = certificate();
      if (!cert.ok()) return cert.error();
      Result<std::string> assertion =
          signClientAssertion(*cert, clientId_, endpoint, platform_.now(), sendChain_);
      if (!assertion.ok()) return Error(std::string(kName) + ": " + assertion.error().message());
      grant = {{"client_id", clientId_},
               {"client_assertion", *assertion},
               {"client_assertion_type", kAssertionType},
               {"grant_type", "client_credentials"}};
    } else {
      grant = {{"client_id", clientId_},
               {"grant_type", "password"},
               {"username", username_},
               {"password", password_}};
    }
    return requestEntraToken(ctx, platform_, opts_, kName, endpoint, std::move(grant), req);
  }

 private:
  // Read once; a file that cannot be used makes the source unavailable.
  Result<ClientCertificate> certificate() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!cert_) {
      Result<ClientCertificate> c = loadClientCertificate(certPath_, certPassword_);
      if (!c.ok()) {
        return unavailable("loading certificate \"" + certPath_ + "\": " + c.error().message());
      }
      cert_ = std::move(*c);
    }
    return *cert_;
  }

  Platform platform_;
  CredentialOptions opts_;
  std::string tenant_, clientId_, secret_, certPath_, certPassword_, username_, password_;
  std::string authority_;
  bool sendChain_ = false;
  std::vector<std::string> allowed_;
  std::optional<std::string> problem_;

  std::mutex mu_;
  std::optional<ClientCertificate> cert_;
};

}  // namespace

std::shared_ptr<TokenCredential> newEnvironmentCredential(const Platform& platform,
                                                          const CredentialOptions& opts) {
  return std::make_shared<EnvironmentCredential>(platform, opts);
}

}  // namespace cfg
