// The HTTP side that the token sources share: sending a token request with
// a few retries, reading a token answer, and describing a refused one
// without repeating anything secret. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/token_credential.h"
#include "http/message.h"
#include "http/platform.h"
#include "http/retry.h"
#include "identity/credential_options.h"

namespace cfg {

// The standard retry rules (http/retry.h) with opts.retryDelay as the
// first back-off.
RetryOptions tokenRetryOptions(const CredentialOptions& opts);

// Sends `req` through the platform's transport by `rules`. The end of
// `ctx` stops it at once with the context's error, even after a final
// answer. Errors without an answer keep the transport's text.
Result<Response> sendWithBackoff(const Context& ctx, const Platform& platform, const Request& req,
                                 const RetryOptions& rules);

// A token answer: "access_token", and "expires_on" (Unix seconds, or the
// older App Service date form) or "expires_in" (seconds from `now`). An
// answer whose expiry cannot be read is an error of kind kUnavailable. The
// reason for a refusal never quotes the body, which may hold a token.
Result<AccessToken> parseTokenAnswer(const std::string& body,
                                     std::chrono::system_clock::time_point now);

// "authentication failed\nMETHOD scheme://host/path\nRESPONSE 400: 400 Bad
// Request" and, when the body is an OAuth error object, a last line with
// its "error" and "error_description" (line breaks kept), or App Service's
// "message" and "correlationId". Nothing else of the body is repeated, nor
// the query or user information of the URL.
std::string describeRefusal(const Request& req, const Response& resp);

}  // namespace cfg
