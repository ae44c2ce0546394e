#include "http/bearer_auth.h"

#include "url/url_text.h"

namespace cfg {

BearerAuth::BearerAuth(std::shared_ptr<TokenCredential> credential, std::string scope)
    : credential_(std::move(credential)), scope_(std::move(scope)) {}

Result<std::optional<BearerAuth::Target>> BearerAuth::firstTarget(const Request&) {
  return std::optional<Target>(Target{scope_, ""});
}

Result<std::optional<BearerAuth::Answer>> BearerAuth::onChallenge(
    const Request&, const std::vector<AuthChallenge>& challenges, bool answered) {
  std::optional<std::string> claims = claimsChallenge(challenges);
  if (answered || !claims || claims->empty()) return std::optional<Answer>();
  return std::optional<Answer>(Answer{Target{scope_, ""}, std::move(claims), true});
}

Error BearerAuth::cleartextRefusal(const Request&) {
  return Error("authenticated requests are not permitted for non TLS protected (https) endpoints",
               ErrorKind::kNotRetriable);
}

Error BearerAuth::tokenFailure(const Error& cause) {
  return Error(cause.message(), cause, ErrorKind::kNotRetriable);
}

Result<std::string> BearerAuth::token(const Context& ctx, const TokenRequest& tokenRequest) {
  Result<AccessToken> fresh = credential_->getToken(ctx, tokenRequest);
  if (!fresh.ok()) return tokenFailure(fresh.error());
  return fresh->token;
}

void BearerAuth::refused(const TokenRequest& tokenRequest, const std::string& token) {
  credential_->forgetToken(tokenRequest, token);
  std::lock_guard<std::mutex> lock(mu_);
  if (claims_ && *claims_ == tokenRequest.claims) claims_.reset();
}

Result<Response> BearerAuth::send(const Context& ctx, const Transport& transport,
                                  const Request& req) {
  Result<std::optional<Target>> first = firstTarget(req);
  if (!first.ok()) return first.error();
  Request signedReq = req;
  std::optional<TokenRequest> carried;  // what the token the last try carried was for
  std::string carriedToken;

  auto sign = [&](const Target& target, const std::optional<std::string>& claims) -> Status {
    if (!isHttpsUrl(req.url)) return cleartextRefusal(req);
    TokenRequest tokenRequest{target.scope, target.tenant, ""};
    if (claims) {
      tokenRequest.claims = *claims;
    } else {
      std::lock_guard<std::mutex> lock(mu_);
      tokenRequest.claims = claims_.value_or("");
    }
    Result<std::string> tok = token(ctx, tokenRequest);
    if (!tok.ok()) return tok.error();
    if (claims) {
      std::lock_guard<std::mutex> lock(mu_);
      claims_ = claims;
    }
    carried = tokenRequest;
    carriedToken = *tok;
    signedReq.setHeader("Authorization", "Bearer " + carriedToken);
    return {};
  };

  if (*first) {
    if (Status s = sign(**first, std::nullopt); !s.ok()) return s.error();
  }
  Result<Response> resp = transport(ctx, signedReq);
  bool answered = false;
  while (resp.ok() && resp->status == 401) {
    if (carried) refused(*carried, carriedToken);
    Result<std::optional<Answer>> answer = onChallenge(req, challengesOf(*resp), answered);
    if (!answer.ok()) return answer.error();
    if (!*answer) return resp;
    if (Status s = sign((*answer)->target, (*answer)->claims); !s.ok()) return s.error();
    resp = transport(ctx, signedReq);
    if ((*answer)->last) {
      if (resp.ok() && resp->status == 401) refused(*carried, carriedToken);
      return resp;
    }
    answered = true;
  }
  return resp;
}

}  // namespace cfg
