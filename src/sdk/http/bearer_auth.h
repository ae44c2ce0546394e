// The bearer-token policy: signs each try of a request with
// "Authorization: Bearer <token>" from the credential, which keeps the
// tokens and renews them before they expire (identity/token_cache.h); the
// policy keeps none of its own. A 401 makes the credential forget the
// token it refused. What a 401 asks for is the challenge step: here a
// claims challenge gets a token with those claims and the request is sent
// once more; any other 401 stands. Later requests ask for the claims of the
// last answered claims challenge until a token is refused again.
//
// A service whose sign-in differs derives from BearerAuth and overrides the
// challenge step (Key Vault's, keyvault/challenge_auth.h), as the Azure SDK's
// BearerTokenAuthenticationPolicy is extended.
//
// Thread-safe: one policy may sign requests of many threads at once.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/result.h"
#include "core/token_credential.h"
#include "http/challenge.h"
#include "http/message.h"
#include "http/transport.h"

namespace cfg {

class BearerAuth {
 public:
  // Signs every request for `scope` and the credential's own tenant.
  BearerAuth(std::shared_ptr<TokenCredential> credential, std::string scope);
  virtual ~BearerAuth() = default;
  BearerAuth(const BearerAuth&) = delete;
  BearerAuth& operator=(const BearerAuth&) = delete;

  // One try of `req` through `transport`, signed; meant to run inside each
  // try of sendWithRetries. The answer is returned whatever its status. A
  // failure to get a token, and a URL that is not https (a token never
  // travels in the clear), are errors of kind kNotRetriable; a token
  // failure keeps the credential's text.
  Result<Response> send(const Context& ctx, const Transport& transport, const Request& req);

 protected:
  // Whom a token is asked for; the claims are the policy's own.
  struct Target {
    std::string scope;
    std::string tenant;
  };

  // What the challenge step makes of a 401: sign the request for `target`
  // (with `claims`, when set) and send it once more; `last` makes that
  // answer final, else a 401 to it comes back to the challenge step.
  struct Answer {
    Target target;
    std::optional<std::string> claims;
    bool last = false;
  };

  // The target that signs `req` before any challenge, or nullopt to send it
  // unsigned; an error ends the request unsent. Here: the policy's scope.
  virtual Result<std::optional<Target>> firstTarget(const Request& req);

  // The challenge step, for each 401 (`challenges` from its
  // WWW-Authenticate headers); `answered` says whether this try has
  // answered a challenge already. nullopt lets the 401 stand; an error ends
  // the request. Here: a claims challenge is answered once, for the
  // policy's scope.
  virtual Result<std::optional<Answer>> onChallenge(const Request& req,
                                                    const std::vector<AuthChallenge>& challenges,
                                                    bool answered);

  // The error of a token that would travel in the clear, and of a failure
  // to get a token (`cause`); both are of kind kNotRetriable.
  virtual Error cleartextRefusal(const Request& req);
  virtual Error tokenFailure(const Error& cause);

 private:
  Result<std::string> token(const Context& ctx, const TokenRequest& tokenRequest);
  void refused(const TokenRequest& tokenRequest, const std::string& token);

  std::shared_ptr<TokenCredential> credential_;
  std::string scope_;
  std::mutex mu_;
  // The claims of the last answered claims challenge; guarded by mu_.
  std::optional<std::string> claims_;
};

}  // namespace cfg
