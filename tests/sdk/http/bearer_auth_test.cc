#include "http/bearer_auth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "fakes/platform.h"
#include "http/retry.h"
#include "identity/cached_credential.h"

namespace cfg {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::system_clock;

const system_clock::time_point kStart = system_clock::time_point(std::chrono::hours(24 * 365 * 30));

// Hands out "tok-1", "tok-2", ... valid for an hour from the fake clock,
// or the scripted failure.
struct FakeCredential : TokenCredential {
  std::mutex mu;
  std::vector<TokenRequest> requests;
  std::optional<Error> failure;
  const system_clock::time_point* clock = nullptr;

  Result<AccessToken> getToken(const Context&, const TokenRequest& req) override {
    std::lock_guard<std::mutex> lock(mu);
    requests.push_back(req);
    if (failure) return *failure;
    return AccessToken{"tok-" + std::to_string(requests.size()), *clock + std::chrono::hours(1)};
  }
};

Response withStatus(int status, std::vector<Header> headers = {}) {
  Response r;
  r.status = status;
  r.headers = std::move(headers);
  return r;
}

struct Fixture {
  system_clock::time_point now = kStart;
  std::shared_ptr<FakeCredential> cred = std::make_shared<FakeCredential>();
  BearerAuth auth{std::make_shared<test::CachedCredential>(cred, [this] { return now; }),
                  "https://management.azure.com/.default"};
  std::deque<Response> answers;
  std::vector<std::string> sentAuth;  // Authorization of every request sent

  Fixture() { cred->clock = &now; }

  Transport transport() {
    return [this](const Context&, const Request& req) -> Result<Response> {
      auto a = std::find_if(req.headers.begin(), req.headers.end(), [](const Header& h) {
        return equalsIgnoreCase(h.name, "Authorization");
      });
      sentAuth.push_back(a == req.headers.end() ? "" : a->value);
      if (answers.empty()) return withStatus(200);
      Response r = answers.front();
      answers.pop_front();
      return r;
    };
  }
  Result<Response> send(const std::string& url = "https://management.azure.com/x") {
    Request req;
    req.method = "POST";
    req.url = url;
    return auth.send(Context::background(), transport(), req);
  }
};

TEST(BearerAuth, SignsAndKeepsTheTokenUntilShortlyBeforeExpiry) {
  Fixture f;
  ASSERT_TRUE(f.send().ok());
  ASSERT_TRUE(f.send().ok());
  f.now += minutes(54);  // six minutes left
  ASSERT_TRUE(f.send().ok());
  f.now += minutes(1) + seconds(1);  // under five minutes left: renewed
  ASSERT_TRUE(f.send().ok());
  EXPECT_EQ(f.sentAuth, (std::vector<std::string>{"Bearer tok-1", "Bearer tok-1", "Bearer tok-1",
                                                  "Bearer tok-2"}));
  ASSERT_EQ(f.cred->requests.size(), 2u);
  EXPECT_EQ(f.cred->requests[0].scope, "https://management.azure.com/.default");
  EXPECT_EQ(f.cred->requests[0].tenantId, "");
  EXPECT_EQ(f.cred->requests[0].claims, "");
}

TEST(BearerAuth, Unauthorized) {
  const std::string claims = R"({"access_token":{"nbf":{"essential":true,"value":"1603742800"}}})";
  const std::string challenge =
      R"(Bearer authorization_uri="https://login.windows.net/", error="insufficient_claims", )"
      R"(claims="eyJhY2Nlc3NfdG9rZW4iOnsibmJmIjp7ImVzc2VudGlhbCI6dHJ1ZSwidmFsdWUiOiIxNjAzNzQyODAwIn19fQ==")";
  struct Case {
    const char* what;
    std::vector<Response> answers;
    int status;                         // the outcome
    std::vector<std::string> sentAuth;  // including a later, plain request
    std::vector<std::string> claimsAsked;
  };
  const Case cases[] = {
      {"a plain 401 is the answer, and drops the token",
       {withStatus(401, {{"WWW-Authenticate", R"(Bearer error="invalid_token")"}})},
       401,
       {"Bearer tok-1", "Bearer tok-2"},
       {"", ""}},
      {"a 401 without any challenge",
       {withStatus(401)},
       401,
       {"Bearer tok-1", "Bearer tok-2"},
       {"", ""}},
      {"a claims challenge is answered once",
       {withStatus(401, {{"WWW-Authenticate", challenge}}), withStatus(200)},
       200,
       {"Bearer tok-1", "Bearer tok-2", "Bearer tok-2"},
       {"", claims}},
      {"... and only once",
       {withStatus(401, {{"WWW-Authenticate", challenge}}),
        withStatus(401, {{"WWW-Authenticate", challenge}})},
       401,
       {"Bearer tok-1", "Bearer tok-2", "Bearer tok-3"},
       {"", claims, ""}},
      {"claims that do not decode are not answered",
       {withStatus(401,
                   {{"WWW-Authenticate", R"(Bearer error="insufficient_claims", claims="%%%")"}})},
       401,
       {"Bearer tok-1", "Bearer tok-2"},
       {"", ""}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.answers.assign(c.answers.begin(), c.answers.end());
    Result<Response> r = f.send();
    ASSERT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    ASSERT_TRUE(f.send().ok()) << c.what;  // after the case, a plain request
    EXPECT_EQ(f.sentAuth, c.sentAuth) << c.what;
    std::vector<std::string> asked;
    for (const TokenRequest& t : f.cred->requests) asked.push_back(t.claims);
    EXPECT_EQ(asked, c.claimsAsked) << c.what;
  }
}

TEST(BearerAuth, TokenFailureIsNotRetriedAndKeepsTheCredentialsText) {
  Fixture f;
  const std::string report =
      "DefaultAzureCredential: failed to acquire a token.\nAttempted "
      "credentials:\n\tEnvironmentCredential: missing";
  f.cred->failure = Error(report, ErrorKind::kUnavailable);
  RetryOptions o;
  o.sleep = [](const Context&, std::chrono::nanoseconds) -> Status {
    ADD_FAILURE() << "retried";
    return {};
  };
  Request req;
  req.method = "POST";
  req.url = "https://management.azure.com/x";
  Transport t = f.transport();
  Result<Response> r = sendWithRetries(
      Context::background(), testing::fakePlatform(),
      [&](const Context& ctx) { return f.auth.send(ctx, t, req); }, o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), report);
  EXPECT_TRUE(r.error().is(ErrorKind::kNotRetriable));
  EXPECT_TRUE(r.error().is(ErrorKind::kUnavailable));
  EXPECT_TRUE(f.sentAuth.empty());
  EXPECT_EQ(f.cred->requests.size(), 1u);
}

TEST(BearerAuth, NeverSendsATokenInTheClear) {
  Fixture f;
  Result<Response> r = f.send("http://management.azure.com/x");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(ErrorKind::kNotRetriable));
  EXPECT_TRUE(f.sentAuth.empty());
  EXPECT_TRUE(f.cred->requests.empty());
  EXPECT_TRUE(f.send("HTTPS://management.azure.com/x").ok());
}

TEST(BearerAuth, ReplacesAnAuthorizationTheRequestCarried) {
  Fixture f;
  Request req;
  req.method = "GET";
  req.url = "https://management.azure.com/x";
  req.headers.push_back({"authorization", "Bearer stale"});
  ASSERT_TRUE(f.auth.send(Context::background(), f.transport(), req).ok());
  EXPECT_EQ(f.sentAuth, (std::vector<std::string>{"Bearer tok-1"}));
}

TEST(BearerAuth, ManyThreadsShareOneToken) {
  auto cred = std::make_shared<FakeCredential>();
  system_clock::time_point now = system_clock::now();
  cred->clock = &now;
  BearerAuth auth(std::make_shared<test::CachedCredential>(cred),
                  "https://management.azure.com/.default");
  ASSERT_TRUE(
      auth.send(
              Context::background(),
              [](const Context&, const Request&) -> Result<Response> { return withStatus(200); },
              Request{"GET", "https://m/x", {}, "", std::nullopt, std::nullopt})
          .ok());
  std::atomic<int> signedWithFirst{0};
  Transport t = [&](const Context&, const Request& req) -> Result<Response> {
    for (const Header& h : req.headers) {
      if (h.name == "Authorization" && h.value == "Bearer tok-1") ++signedWithFirst;
    }
    return withStatus(200);
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 20; ++k)
        (void)auth.send(Context::background(), t,
                        Request{"GET", "https://m/x", {}, "", std::nullopt, std::nullopt});
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(signedWithFirst.load(), 200);
  EXPECT_EQ(cred->requests.size(), 1u);
}

}  // namespace
}  // namespace cfg
