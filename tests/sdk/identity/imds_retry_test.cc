#include "identity/imds_retry.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "http/retry.h"
#include "identity/fakes.h"
#include "identity/token_http.h"

namespace cfg {
namespace {

using namespace testing;

Request tokenRequest() {
  Request r;
  r.method = "GET";
  r.url = "http://127.0.0.1:9/metadata/identity/oauth2/token?api-version=2018-02-01&resource=x";
  return r;
}

// The one loop, by the IMDS rules.
Result<Response> sendToImds(const Context& ctx, const SourceSetup& o) {
  return sendWithBackoff(ctx, o.platform, tokenRequest(), imdsRetryOptions(o.options));
}

TEST(ImdsRetries, RetriesWhatAzureSaysToRetry) {
  struct Case {
    int status;
    bool retried;
  } cases[] = {
      {404, true}, {408, true}, {410, true},  {429, true},  {500, true},
      {503, true}, {599, true}, {400, false}, {401, false}, {403, false},
  };
  for (const Case& c : cases) {
    FakeHttp http([&](const Request&) { return answer(c.status, "{}"); });
    FakeRunner runner;
    SourceSetup o = optionsWith({}, http, runner);
    Result<Response> r = sendToImds(Context::background(), o);
    ASSERT_TRUE(r.ok()) << c.status;
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(http.count(), c.retried ? 1u + kImdsMaxRetries : 1u) << c.status;
  }
}

TEST(ImdsRetries, RetriesAFailedTryAndStopsAtTheFirstAnswerThatIsNotRetried) {
  int calls = 0;
  FakeHttp http([&](const Request&) -> Result<Response> {
    ++calls;
    if (calls == 1) return Error("Couldn't connect to server");
    if (calls <= 3) return answer(410, R"({"error":"upgrading"})");
    return answer(200, "{}");
  });
  FakeRunner runner;
  SourceSetup o = optionsWith({}, http, runner);
  Result<Response> r = sendToImds(Context::background(), o);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(http.count(), 4u);
}

TEST(ImdsRetries, TheEndOfTheContextEndsTheWaits) {
  FakeHttp http([](const Request&) { return answer(410, "{}"); });
  FakeRunner runner;
  SourceSetup o = optionsWith({}, http, runner);
  o.options.imdsUpgradeDelay = std::chrono::milliseconds(60000);
  auto [ctx, release] = withTimeout(Context::background(), std::chrono::milliseconds(50));
  Result<Response> r = sendToImds(ctx, o);
  release();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "context deadline exceeded");
  EXPECT_EQ(http.count(), 1u);
}

TEST(ImdsRetries, ANamedDelayOverTheCapEndsTheRetries) {
  FakeHttp http([](const Request&) { return answer(429, "{}", {{"Retry-After", "600"}}); });
  FakeRunner runner;
  SourceSetup o = optionsWith({}, http, runner);
  Result<Response> r = sendToImds(Context::background(), o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 429);
  EXPECT_EQ(http.count(), 1u);
}

TEST(ImdsRetries, EachWaitIsLoggedAsEveryOtherRetry) {
  int calls = 0;
  FakeHttp http(
      [&](const Request&) { return ++calls == 1 ? answer(503, "{}") : answer(200, "{}"); });
  FakeRunner runner;
  SourceSetup o = optionsWith({}, http, runner);
  std::vector<std::string> lines;
  setLogListener([&](LogLevel, LogTopic topic, std::string_view message) {
    if (topic == LogTopic::kRetry) lines.emplace_back(message);
  });
  Result<Response> r = sendToImds(Context::background(), o);
  setLogListener(nullptr);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Retry: GET http://127.0.0.1:9/metadata/identity/oauth2/token answered 503 "
                       "Service Unavailable on try 1 of 6; waiting 0.00 s before try 2"});
}

// IMDS may answer 410 for up to 70 s during an upgrade; the default waits
// must outlast that even with the shortest jitter, and stay within the
// tool's 120 s run.
TEST(ImdsRetries, DefaultWaitsForAnUpgradeOutlastSeventySeconds) {
  CredentialOptions defaults;
  RetryOptions upgrading;
  upgrading.retryDelay = defaults.imdsUpgradeDelay;
  std::chrono::nanoseconds shortest{}, longest{};
  for (int n = 1; n <= kImdsMaxRetries; ++n) {
    shortest += backoffDelay(n, 0.0, upgrading);
    longest += backoffDelay(n, 0.999, upgrading);
  }
  EXPECT_GT(shortest, std::chrono::seconds(70));
  EXPECT_LT(longest, std::chrono::seconds(120));
}

}  // namespace
}  // namespace cfg
