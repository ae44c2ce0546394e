// The one retry loop of the tool's requests, run by rules that are data
// (RetryOptions); the clock and the jitter's source are the platform's.
// By the standard rules a try that gets no answer, or an
// answer of 408, 429, 500, 502, 503 or 504, is tried again, up to 3
// retries. The wait before retry n is the delay the answer names
// (Retry-After-Ms, x-ms-retry-after-ms, Retry-After) or else an exponential
// back-off with jitter; a named delay over the cap ends the retries. An
// error of kind kNotRetriable, and the end of the context, end them at once.
//
// sendWithRetries is safe to call from many threads at once, provided the
// attempt and the injected functions are.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/result.h"
#include "http/message.h"
#include "http/platform.h"

namespace cfg {

// The statuses the standard rules try again.
const std::set<int>& standardRetriableStatuses();

struct RetryOptions {
  int maxRetries = 3;
  std::chrono::nanoseconds retryDelay = std::chrono::milliseconds(800);
  std::chrono::nanoseconds maxRetryDelay = std::chrono::seconds(60);
  // The answers tried again.
  std::set<int> statusCodes = standardRetriableStatuses();
  // Statuses whose back-off grows from a delay of their own in place of
  // retryDelay (a service that answers so while it is being upgraded).
  std::map<int, std::chrono::nanoseconds> statusRetryDelays;
  // Waits `d` or until `ctx` ends, then returns the context's reason if it
  // has ended; unset: Context::sleepFor.
  std::function<Status(const Context& ctx, std::chrono::nanoseconds d)> sleep;
};

// One try of a request. Callers sign the request inside it, so that every
// try carries a fresh token.
using Attempt = std::function<Result<Response>(const Context&)>;

// Runs `attempt` until it gives an answer that is not retried, or the rules
// above end the retries; the last try's answer or error is the outcome, or
// the context's reason once the context has ended. Retry-After dates are
// read against platform.now; the jitter comes from platform.random.
// `request` names the request ("GET https://host/path", no query) in the
// log line of each wait.
Result<Response> sendWithRetries(const Context& ctx, const Platform& platform,
                                 const Attempt& attempt, const RetryOptions& options,
                                 std::string_view request = {});

// The log line of a wait: "Retry: GET https://host/path answered 503
// Service Unavailable on try 1 of 4; waiting 0.95 s before try 2".
std::string retryMessage(std::string_view request, const Result<Response>& outcome, int tryNo,
                         int tries, std::chrono::nanoseconds wait);

// Whether the standard rules try an answer of `status` again.
bool isRetriableStatus(int status);

// The first of Retry-After-Ms, x-ms-retry-after-ms (milliseconds) and
// Retry-After (whole seconds, or an HTTP date such as
// "Sun, 06 Nov 1994 08:49:37 GMT") that names a positive delay.
std::optional<std::chrono::nanoseconds> retryAfterDelay(const Response& resp,
                                                        std::chrono::system_clock::time_point now);

// retryDelay × (2^n − 1) × (0.8 + random/2), at most maxRetryDelay, for
// retry n (1-based) and `random` in [0, 1).
std::chrono::nanoseconds backoffDelay(int n, double random, const RetryOptions& options);

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"; "UTC" also accepted).
std::optional<std::chrono::system_clock::time_point> parseHttpDate(std::string_view text);

}  // namespace cfg
