#include "identity/managed_identity_credential.h"

#include <atomic>
#include <filesystem>
#include <optional>

#include "core/regular_file.h"
#include "identity/imds_retry.h"
#include "identity/scope.h"
#include "identity/token_http.h"
#include "json/parse.h"
#include "url/form.h"

namespace cfg {

namespace {

constexpr const char* kName = "ManagedIdentityCredential";
constexpr std::size_t kMaxArcKey = 4096;
// Where the Arc agent answers when the environment does not say.
constexpr const char* kArcDefaultEndpoint = "http://127.0.0.1:40342/metadata/identity/oauth2/token";

enum class Endpoint { kImds, kAppService, kArc, kMachineLearning, kCloudShell };

Error unavailable(const std::string& why) {
  return Error(std::string(kName) + ": " + why, ErrorKind::kUnavailable);
}

Error failed(const std::string& why) { return Error(std::string(kName) + ": " + why); }

bool looksLikeJson(const std::string& body) { return !parseJsonAnswer(body).is_discarded(); }

bool isJsonObject(const std::string& body) { return parseJsonAnswer(body).is_object(); }

bool exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

class ManagedIdentityCredential : public TokenCredential {
 public:
  ManagedIdentityCredential(const Platform& platform, const CredentialOptions& opts)
      : platform_(platform), opts_(opts) {
    const Environment& env = platform.env;
    clientId_ = env.get("AZURE_CLIENT_ID");
    std::string identityEndpoint = env.get("IDENTITY_ENDPOINT");
    std::string msiEndpoint = env.get("MSI_ENDPOINT");
    if (!identityEndpoint.empty() && !env.get("IDENTITY_HEADER").empty()) {
      if (!env.get("IDENTITY_SERVER_THUMBPRINT").empty()) {
        problem_ = "Service Fabric managed identities are not supported";
      }
      kind_ = Endpoint::kAppService;
      url_ = identityEndpoint;
      secret_ = env.get("IDENTITY_HEADER");
    } else if (!identityEndpoint.empty() && !env.get("IMDS_ENDPOINT").empty()) {
      useArc(identityEndpoint);
    } else if (!msiEndpoint.empty() && !env.get("MSI_SECRET").empty()) {
      kind_ = Endpoint::kMachineLearning;
      url_ = msiEndpoint;
      secret_ = env.get("MSI_SECRET");
    } else if (!msiEndpoint.empty()) {
      kind_ = Endpoint::kCloudShell;
      url_ = msiEndpoint;
      if (!clientId_.empty()) {
        problem_ = "Cloud Shell doesn't support user-assigned managed identities";
      }
    } else if (exists(opts.arcAgentProgram)) {
      useArc(kArcDefaultEndpoint);
    } else {
      kind_ = Endpoint::kImds;
      std::string host = env.get("AZURE_POD_IDENTITY_AUTHORITY_HOST");
      if (host.empty()) host = "http://169.254.169.254";
      while (!host.empty() && host.back() == '/') host.pop_back();
      url_ = host + "/metadata/identity/oauth2/token";
    }
  }

  Result<AccessToken> getToken(const Context& ctx, const TokenRequest& req) override {
    if (problem_) return unavailable(*problem_);
    std::string resource = scopeToResource(req.scope);
    if (resource.empty()) return failed("a token request needs a scope");

    Request http = request(resource);
    bool chainedImds = kind_ == Endpoint::kImds && opts_.probeImds;
    if (chainedImds && !imdsAnswered_.load()) {
      if (auto probe = probeImds(ctx, http); !probe.ok()) return probe.error();
    }

    auto now = platform_.now();
    RetryOptions rules =
        kind_ == Endpoint::kImds ? imdsRetryOptions(opts_) : tokenRetryOptions(opts_);
    Result<Response> resp = sendWithBackoff(ctx, platform_, http, rules);
    if (!resp.ok()) {
      if (isContextEnd(resp.error())) return resp.error();
      return Error(std::string(kName) + ": " + resp.error().message(), resp.error());
    }
    if (kind_ == Endpoint::kArc && resp->status == 401) {
      resp = answerArcChallenge(ctx, http, *resp);
      if (!resp.ok()) return resp.error();
    }
    return readAnswer(http, *resp, now, chainedImds);
  }

 private:
  void useArc(const std::string& endpoint) {
    kind_ = Endpoint::kArc;
    url_ = endpoint;
    if (!clientId_.empty()) problem_ = "Azure Arc doesn't support user-assigned managed identities";
  }

  Request request(const std::string& resource) const {
    Request r;
    r.method = "GET";
    // Every endpoint is this machine's own (link-local or loopback): never
    // through a proxy.
    r.noProxy = true;
    FormFields query;
    switch (kind_) {
      case Endpoint::kImds:
        query = {{"api-version", "2018-02-01"}, {"resource", resource}};
        if (!clientId_.empty()) query.emplace_back("client_id", clientId_);
        r.setHeader("Metadata", "true");
        break;
      case Endpoint::kAppService:
        query = {{"api-version", "2019-08-01"}, {"resource", resource}};
        if (!clientId_.empty()) query.emplace_back("client_id", clientId_);
        r.setHeader("X-IDENTITY-HEADER", secret_);
        break;
      case Endpoint::kArc:
        query = {{"api-version", "2019-11-01"}, {"resource", resource}};
        r.setHeader("Metadata", "true");
        break;
      case Endpoint::kMachineLearning:
        query = {{"api-version", "2017-09-01"}, {"resource", resource}};
        if (!clientId_.empty()) query.emplace_back("clientid", clientId_);
        r.setHeader("secret", secret_);
        break;
      case Endpoint::kCloudShell: {
        FormFields form = {{"resource", resource}};
        if (!clientId_.empty()) form.emplace_back("client_id", clientId_);
        r.method = "POST";
        r.body = formEncode(form);
        r.setHeader("Metadata", "true");
        r.setHeader("Content-Type", "application/x-www-form-urlencoded");
        break;
      }
    }
    r.url = withQuery(url_, query);
    return r;
  }

  // IMDS answers the probe, which lacks the Metadata header, with a JSON
  // error, or with 410 while it is being upgraded. Anything else comes
  // from something else at that address.
  Status probeImds(const Context& ctx, const Request& real) {
    Request probe = real;
    probe.headers.clear();
    probe.timeout = opts_.imdsProbeTimeout;
    Result<Response> r = platform_.transport(ctx, probe);
    if (ctx.done()) return *ctx.err();
    if (!r.ok()) {
      return unavailable("no answer from the IMDS endpoint: " + r.error().message());
    }
    if (r->status != 410 && !isJsonObject(r->body)) {
      return unavailable("unexpected answer from the IMDS endpoint: " + r->statusLine);
    }
    imdsAnswered_.store(true);
    return {};
  }

  // Azure Arc answers first with 401 and the path of a key file in
  // "WWW-Authenticate: Basic realm=<path>"; the file's content proves that
  // the caller may read the agent's directory. Only a small regular file
  // directly in that directory, named *.key, is read.
  Result<Response> answerArcChallenge(const Context& ctx, Request http, const Response& challenge) {
    std::string header = challenge.header("WWW-Authenticate").value_or("");
    size_t at = header.find("realm=");
    if (header.size() < 6 || !equalsIgnoreCase(header.substr(0, 6), "Basic ") ||
        at == std::string::npos) {
      return failed("the Azure Arc endpoint's challenge names no key file");
    }
    std::string path = header.substr(at + 6);
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
      path = path.substr(1, path.size() - 2);
    }
    namespace fs = std::filesystem;
    fs::path p = fs::path(path).lexically_normal();
    if (!p.is_absolute() || p.parent_path() != fs::path(opts_.arcKeyDirectory).lexically_normal() ||
        p.extension() != ".key") {
      return failed("the Azure Arc endpoint named an unexpected key file: " + path);
    }
    // Checked and read through one descriptor, so that nothing can swap
    // in a named pipe between the two.
    Result<std::string> read = readRegularFile(p.string(), kMaxArcKey);
    if (!read) return failed("cannot read the Azure Arc key file " + path);
    if (read->size() > kMaxArcKey) {
      return failed("the Azure Arc key file " + path + " is too large");
    }
    std::string key = std::move(*read);
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' ')) {
      key.pop_back();
    }
    for (unsigned char c : key) {
      if (c < 0x20 || c == 0x7f) return failed("the Azure Arc key file " + path + " is malformed");
    }
    http.setHeader("Authorization", "Basic " + key);
    Result<Response> r = sendWithBackoff(ctx, platform_, http, tokenRetryOptions(opts_));
    if (!r.ok()) {
      if (isContextEnd(r.error())) return r.error();
      return Error(std::string(kName) + ": " + r.error().message(), r.error());
    }
    return r;
  }

  Result<AccessToken> readAnswer(const Request& http, const Response& resp,
                                 std::chrono::system_clock::time_point now, bool chainedImds) {
    // Something else may listen at the IMDS address (a proxy, a local web
    // server); real IMDS always answers JSON. In the chain, take anything
    // else as "no managed identity here".
    if (chainedImds && !looksLikeJson(resp.body)) {
      return unavailable("unexpected answer from the IMDS endpoint: " + resp.statusLine);
    }
    if (resp.status == 200 || resp.status == 201) {
      Result<AccessToken> token = parseTokenAnswer(resp.body, now);
      if (!token.ok()) {
        // An expiry that cannot be read passes the request on, as a
        // missing source would.
        std::string why = "reading the token answer: " + token.error().message();
        return chainedImds || token.error().is(ErrorKind::kUnavailable) ? unavailable(why)
                                                                        : failed(why);
      }
      return token;
    }
    std::string refusal = describeRefusal(http, resp);
    if (kind_ == Endpoint::kImds && resp.status == 400) {
      // With a user-assigned id the user meant this source to work: stop
      // the chain. Without one, the machine simply has no identity.
      if (!clientId_.empty()) {
        return failed("the requested identity isn't assigned to this resource\n" + refusal);
      }
      return unavailable("no system-assigned identity is available\n" + refusal);
    }
    if (chainedImds && resp.status == 410) {
      // Still being upgraded after every retry: let the next source try.
      return unavailable("the IMDS endpoint is being upgraded\n" + refusal);
    }
    if (kind_ == Endpoint::kImds && resp.status == 403 &&
        resp.body.find("unreachable") != std::string::npos) {
      // Docker Desktop's proxy answers so for the IMDS address.
      return unavailable("the IMDS endpoint is unreachable\n" + refusal);
    }
    return failed(refusal);
  }

  Platform platform_;
  CredentialOptions opts_;
  Endpoint kind_ = Endpoint::kImds;
  std::string url_, clientId_, secret_;
  std::optional<std::string> problem_;
  std::atomic<bool> imdsAnswered_{false};
};

}  // namespace

std::shared_ptr<TokenCredential> newManagedIdentityCredential(const Platform& platform,
                                                              const CredentialOptions& opts) {
  return std::make_shared<ManagedIdentityCredential>(platform, opts);
}

}  // namespace cfg
