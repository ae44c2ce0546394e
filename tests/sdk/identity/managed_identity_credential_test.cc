#include "identity/managed_identity_credential.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "identity/fakes.h"
#include "identity/imds_retry.h"
#include "identity/token_http.h"
#include "url/url_text.h"

namespace cfg {
namespace {

using namespace testing;
using Env = std::map<std::string, std::string>;

const char* kAnswer =
    R"({"access_token":"mi-token","expires_on":"1893459600","resource":"https://vault.azure.net","token_type":"Bearer"})";

TokenRequest vault(std::string tenant = "") {
  return {"https://vault.azure.net/.default", std::move(tenant), ""};
}

TEST(ManagedIdentityCredential, EachHostingEnvironmentGetsItsOwnRequest) {
  struct Case {
    const char* what;
    Env env;
    const char* method;
    const char* url;
    std::vector<Header> headers;
    const char* body;
  } cases[] = {
      {"IMDS",
       {},
       "GET",
       "http://169.254.169.254/metadata/identity/oauth2/"
       "token?api-version=2018-02-01&resource=https%3A%2F%2Fvault.azure.net",
       {{"Metadata", "true"}},
       ""},
      {"IMDS elsewhere, user-assigned",
       {{"AZURE_POD_IDENTITY_AUTHORITY_HOST", "http://127.0.0.1:8181/"},
        {"AZURE_CLIENT_ID", "uai"}},
       "GET",
       "http://127.0.0.1:8181/metadata/identity/oauth2/"
       "token?api-version=2018-02-01&resource=https%3A%2F%2Fvault.azure.net&client_id=uai",
       {{"Metadata", "true"}},
       ""},
      {"App Service",
       {{"IDENTITY_ENDPOINT", "http://127.0.0.1:41741/MSI/token/"},
        {"IDENTITY_HEADER", "hdr-secret"}},
       "GET",
       "http://127.0.0.1:41741/MSI/token/"
       "?api-version=2019-08-01&resource=https%3A%2F%2Fvault.azure.net",
       {{"X-IDENTITY-HEADER", "hdr-secret"}},
       ""},
      {"App Service, user-assigned",
       {{"IDENTITY_ENDPOINT", "http://127.0.0.1:41741/MSI/token/"},
        {"IDENTITY_HEADER", "hdr-secret"},
        {"AZURE_CLIENT_ID", "uai"}},
       "GET",
       "http://127.0.0.1:41741/MSI/token/"
       "?api-version=2019-08-01&resource=https%3A%2F%2Fvault.azure.net&client_id=uai",
       {{"X-IDENTITY-HEADER", "hdr-secret"}},
       ""},
      {"Machine Learning",
       {{"MSI_ENDPOINT", "http://127.0.0.1:5000/token"},
        {"MSI_SECRET", "ml-secret"},
        {"AZURE_CLIENT_ID", "uai"}},
       "GET",
       "http://127.0.0.1:5000/"
       "token?api-version=2017-09-01&resource=https%3A%2F%2Fvault.azure.net&clientid=uai",
       {{"secret", "ml-secret"}},
       ""},
      {"Cloud Shell",
       {{"MSI_ENDPOINT", "http://localhost:50342/oauth2/token"}},
       "POST",
       "http://localhost:50342/oauth2/token",
       {{"Metadata", "true"}, {"Content-Type", "application/x-www-form-urlencoded"}},
       "resource=https%3A%2F%2Fvault.azure.net"},
  };
  for (const Case& c : cases) {
    FakeHttp http([](const Request&) { return answer(200, kAnswer); });
    FakeRunner runner;
    auto cred = newManagedIdentityCredential(optionsWith(c.env, http, runner));
    // Managed identity has no tenants: a named one changes nothing.
    Result<AccessToken> t = cred->getToken(Context::background(), vault("some-other-tenant"));
    ASSERT_TRUE(t.ok()) << c.what << ": " << t.error().message();
    EXPECT_EQ(t->token, "mi-token");
    EXPECT_EQ(t->expiresOn,
              std::chrono::system_clock::time_point(std::chrono::seconds(1893459600)));
    ASSERT_EQ(http.count(), 1u) << c.what;
    Request r = http.requests()[0];
    EXPECT_EQ(r.method, c.method) << c.what;
    EXPECT_EQ(r.url, c.url) << c.what;
    EXPECT_EQ(r.body, c.body) << c.what;
    EXPECT_EQ(r.headers.size(), c.headers.size()) << c.what;
    for (const Header& h : c.headers)
      EXPECT_EQ(headerOf(r, h.name), h.value) << c.what << " " << h.name;
    EXPECT_FALSE(r.timeout.has_value()) << c.what;
  }
}

TEST(ManagedIdentityCredential, UnsupportedSetupsAreUnavailable) {
  struct Case {
    Env env;
    const char* message;
  } cases[] = {
      {{{"MSI_ENDPOINT", "http://localhost:50342/oauth2/token"}, {"AZURE_CLIENT_ID", "uai"}},
       "ManagedIdentityCredential: Cloud Shell doesn't support user-assigned managed identities"},
      {{{"IDENTITY_ENDPOINT", "http://localhost:40342/metadata/identity/oauth2/token"},
        {"IMDS_ENDPOINT", "http://localhost:40342"},
        {"AZURE_CLIENT_ID", "uai"}},
       "ManagedIdentityCredential: Azure Arc doesn't support user-assigned managed identities"},
      {{{"IDENTITY_ENDPOINT", "https://10.0.0.4:2377/metadata/identity/oauth2/token"},
        {"IDENTITY_HEADER", "h"},
        {"IDENTITY_SERVER_THUMBPRINT", "AB"}},
       "ManagedIdentityCredential: Service Fabric managed identities are not supported"},
  };
  for (const Case& c : cases) {
    FakeHttp http;
    FakeRunner runner;
    auto t = newManagedIdentityCredential(optionsWith(c.env, http, runner))
                 ->getToken(Context::background(), vault());
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().message(), c.message);
    EXPECT_EQ(t.error().kind(), ErrorKind::kUnavailable);
    EXPECT_EQ(http.count(), 0u);
  }
}

SourceSetup chained(Env env, FakeHttp& http, FakeRunner& runner) {
  SourceSetup o = optionsWith(std::move(env), http, runner);
  o.options.probeImds = true;
  return o;
}

TEST(ManagedIdentityCredential, InTheChainAnUnreachableImdsIsUnavailableAtOnce) {
  FakeHttp http([](const Request& r) -> Result<Response> {
    return Error("GET " + urlWithoutQuery(r.url) + ": Couldn't connect to server");
  });
  FakeRunner runner;
  auto t = newManagedIdentityCredential(chained({}, http, runner))
               ->getToken(Context::background(), vault());
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().kind(), ErrorKind::kUnavailable);
  EXPECT_EQ(t.error().message(),
            "ManagedIdentityCredential: no answer from the IMDS endpoint: GET "
            "http://169.254.169.254/metadata/identity/oauth2/token: Couldn't connect to server");
  ASSERT_EQ(http.count(), 1u);  // the probe alone, no retries
  Request probe = http.requests()[0];
  EXPECT_EQ(probe.timeout, std::chrono::milliseconds(1000));
  EXPECT_FALSE(hasHeader(probe, "Metadata"));
}

TEST(ManagedIdentityCredential, InTheChainAnAnsweringImdsIsProbedOnce) {
  FakeHttp http([](const Request& r) {
    if (!hasHeader(r, "Metadata"))
      return answer(
          400,
          R"({"error":"invalid_request","error_description":"Required metadata header not specified"})");
    return answer(200, kAnswer);
  });
  FakeRunner runner;
  auto cred = newManagedIdentityCredential(chained({}, http, runner));
  ASSERT_TRUE(cred->getToken(Context::background(), vault()).ok());
  ASSERT_TRUE(
      cred->getToken(Context::background(), {"https://management.azure.com/.default", "", ""})
          .ok());
  ASSERT_EQ(http.count(), 3u);
  EXPECT_FALSE(http.requests()[1].timeout.has_value());
  EXPECT_TRUE(hasHeader(http.requests()[2], "Metadata"));
}

TEST(ManagedIdentityCredential, ImdsAnswersThatMeanNoIdentityHere) {
  struct Case {
    const char* what;
    bool chainedImds;
    Env env;
    Response resp;
    bool unavailable;
    const char* messageStart;
  } cases[] = {
      {"no system identity",
       true,
       {},
       answer(400, R"({"error":"invalid_request","error_description":"Identity not found"})"),
       true,
       "ManagedIdentityCredential: no system-assigned identity is available\nauthentication "
       "failed\nGET "
       "http://169.254.169.254/metadata/identity/oauth2/token\nRESPONSE 400: 400 Bad "
       "Request\ninvalid_request: Identity not found"},
      {"user-assigned id not assigned",
       true,
       {{"AZURE_CLIENT_ID", "uai"}},
       answer(400, R"({"error":"invalid_request","error_description":"Identity not found"})"),
       false,
       "ManagedIdentityCredential: the requested identity isn't assigned to this resource\n"},
      {"docker desktop proxy",
       true,
       {},
       answer(
           403,
           R"({"error":"connecting to 169.254.169.254:80: connecting to 169.254.169.254:80: dial tcp 169.254.169.254:80: connectex: A socket operation was attempted to an unreachable network."})"),
       true,
       "ManagedIdentityCredential: the IMDS endpoint is unreachable\n"},
      {"something else at the address",
       true,
       {},
       answer(200, "<html>hello</html>"),
       true,
       "ManagedIdentityCredential: unexpected answer from the IMDS endpoint: 200 OK"},
      {"not chained: garbage fails",
       false,
       {},
       answer(200, "<html>hello</html>"),
       false,
       "ManagedIdentityCredential: reading the token answer: the answer is not a JSON object"},
      {"server error after retries",
       true,
       {},
       answer(500, R"({"error":"unknown"})"),
       false,
       "ManagedIdentityCredential: authentication failed\nGET "
       "http://169.254.169.254/metadata/identity/oauth2/token\nRESPONSE 500: 500 Internal Server "
       "Error\nunknown"},
  };
  for (const Case& c : cases) {
    FakeHttp http([&](const Request& r) {
      if (!hasHeader(r, "Metadata")) return answer(400, "{}");  // the probe
      return c.resp;
    });
    FakeRunner runner;
    SourceSetup o = optionsWith(c.env, http, runner);
    o.options.probeImds = c.chainedImds;
    auto t = newManagedIdentityCredential(o)->getToken(Context::background(), vault());
    ASSERT_FALSE(t.ok()) << c.what;
    EXPECT_EQ(t.error().kind() == ErrorKind::kUnavailable, c.unavailable) << c.what;
    EXPECT_EQ(t.error().message().rfind(c.messageStart, 0), 0u) << c.what << ":\n"
                                                                << t.error().message();
  }
}

TEST(ManagedIdentityCredential, ImdsRetriesWhileTheIdentityIsBeingSetUp) {
  int calls = 0;
  FakeHttp http([&](const Request&) {
    ++calls;
    return calls == 1 ? answer(404, "{}") : calls == 2 ? answer(410, "{}") : answer(200, kAnswer);
  });
  FakeRunner runner;
  ASSERT_TRUE(newManagedIdentityCredential(optionsWith({}, http, runner))
                  ->getToken(Context::background(), vault())
                  .ok());
  EXPECT_EQ(http.count(), 3u);
}

TEST(ManagedIdentityCredential, InTheChainImdsWaitsOutAnUpgrade) {
  // IMDS answers the probe too with 410 while it is being upgraded.
  int calls = 0;
  FakeHttp http([&](const Request&) {
    return ++calls <= 4 ? answer(410, R"({"error":"upgrading"})") : answer(200, kAnswer);
  });
  FakeRunner runner;
  auto t = newManagedIdentityCredential(chained({}, http, runner))
               ->getToken(Context::background(), vault());
  ASSERT_TRUE(t.ok()) << t.error().message();
  EXPECT_EQ(http.count(), 5u);
}

TEST(ManagedIdentityCredential, InTheChainImdsStillUpgradingAfterEveryRetryIsUnavailable) {
  FakeHttp http([](const Request&) { return answer(410, R"({"error":"upgrading"})"); });
  FakeRunner runner;
  auto t = newManagedIdentityCredential(chained({}, http, runner))
               ->getToken(Context::background(), vault());
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().kind(), ErrorKind::kUnavailable);
  EXPECT_EQ(t.error().message().rfind(
                "ManagedIdentityCredential: the IMDS endpoint is being upgraded\n", 0),
            0u)
      << t.error().message();
  EXPECT_EQ(http.count(), 2u + kImdsMaxRetries);  // the probe, then every try
}

TEST(ManagedIdentityCredential, InTheChainAProbeAnswerNotFromImdsIsUnavailableAtOnce) {
  for (const Response& probe :
       {answer(404, "<html><body>Not Found</body></html>"), answer(200, ""), answer(500, "[1]")}) {
    FakeHttp http([&](const Request&) { return probe; });
    FakeRunner runner;
    auto t = newManagedIdentityCredential(chained({}, http, runner))
                 ->getToken(Context::background(), vault());
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().kind(), ErrorKind::kUnavailable);
    EXPECT_EQ(
        t.error().message(),
        "ManagedIdentityCredential: unexpected answer from the IMDS endpoint: " + probe.statusLine);
    EXPECT_EQ(http.count(), 1u);  // no retries
  }
}

TEST(ManagedIdentityCredential, OlderAppServiceWritesItsExpiryAsADate) {
  FakeHttp http([](const Request&) {
    return answer(
        200,
        R"({"access_token":"mi-token","expires_on":"09/14/2017 03:00:00 PM +00:00","resource":"https://vault.azure.net","token_type":"Bearer"})");
  });
  FakeRunner runner;
  auto t =
      newManagedIdentityCredential(
          optionsWith({{"MSI_ENDPOINT", "http://127.0.0.1:41741/MSI/token/"}, {"MSI_SECRET", "s"}},
                      http, runner))
          ->getToken(Context::background(), vault());
  ASSERT_TRUE(t.ok()) << t.error().message();
  EXPECT_EQ(t->expiresOn, std::chrono::system_clock::time_point(std::chrono::seconds(1505401200)));
}

// Whatever the endpoint, a token whose expiry cannot be read passes the
// request on to the next source instead of ending the chain.
TEST(ManagedIdentityCredential, AnUnreadableExpiryIsUnavailable) {
  const Env envs[] = {
      {},
      {{"IDENTITY_ENDPOINT", "http://127.0.0.1:41741/msi/token"}, {"IDENTITY_HEADER", "h"}},
      {{"MSI_ENDPOINT", "http://127.0.0.1:41741/MSI/token/"}, {"MSI_SECRET", "s"}},
  };
  for (const Env& env : envs) {
    FakeHttp http([](const Request&) {
      return answer(200, R"({"access_token":"secret-token","expires_on":"next Tuesday"})");
    });
    FakeRunner runner;
    auto t = newManagedIdentityCredential(optionsWith(env, http, runner))
                 ->getToken(Context::background(), vault());
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().kind(), ErrorKind::kUnavailable) << t.error().message();
    EXPECT_EQ(t.error().message(),
              "ManagedIdentityCredential: reading the token answer: the answer has no expires_on "
              "or expires_in");
  }
}

TEST(ManagedIdentityCredential, AppServiceErrorsShowTheirMessageAndCorrelationId) {
  struct Case {
    const char* body;
    const char* lastLine;
  } cases[] = {
      {R"({"statusCode":400,"message":"Unable to load the proper Managed Identity.","correlationId":"8b5c-41"})",
       "Unable to load the proper Managed Identity. (correlation ID: 8b5c-41)"},
      {R"({"statusCode":400,"message":"No identity"})", "No identity"},
      {R"({"statusCode":400,"correlationId":"8b5c-41"})", "(correlation ID: 8b5c-41)"},
  };
  for (const Case& c : cases) {
    FakeHttp http([&](const Request&) { return answer(400, c.body); });
    FakeRunner runner;
    auto t = newManagedIdentityCredential(
                 optionsWith({{"IDENTITY_ENDPOINT", "http://127.0.0.1:41741/msi/token"},
                              {"IDENTITY_HEADER", "h"}},
                             http, runner))
                 ->getToken(Context::background(), vault());
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().message(), std::string("ManagedIdentityCredential: authentication "
                                               "failed\nGET http://127.0.0.1:41741/msi/token\n"
                                               "RESPONSE 400: 400 Bad Request\n") +
                                       c.lastLine);
  }
}

TEST(ManagedIdentityCredential, AnInstalledArcAgentMeansArcAtItsLocalEndpoint) {
  char tmpl[] = "/tmp/himds.XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string agent = tmpl;
  const std::string arcUrl =
      "http://127.0.0.1:40342/metadata/identity/oauth2/"
      "token?api-version=2019-11-01&resource=https%3A%2F%2Fvault.azure.net";
  struct Case {
    const char* what;
    std::string program;
    Env env;
    std::string url;  // empty: unavailable without a request
  } cases[] = {
      {"agent installed", agent, {}, arcUrl},
      {"no agent",
       agent + ".none",
       {},
       "http://169.254.169.254/metadata/identity/oauth2/"
       "token?api-version=2018-02-01&resource=https%3A%2F%2Fvault.azure.net"},
      {"the environment names Arc's endpoint",
       agent,
       {{"IDENTITY_ENDPOINT", "http://localhost:40343/metadata/identity/oauth2/token"},
        {"IMDS_ENDPOINT", "http://localhost:40343"}},
       "http://localhost:40343/metadata/identity/oauth2/"
       "token?api-version=2019-11-01&resource=https%3A%2F%2Fvault.azure.net"},
      {"Cloud Shell comes first",
       agent,
       {{"MSI_ENDPOINT", "http://localhost:50342/oauth2/token"}},
       "http://localhost:50342/oauth2/token"},
      {"user-assigned", agent, {{"AZURE_CLIENT_ID", "uai"}}, ""},
  };
  for (const Case& c : cases) {
    FakeHttp http([](const Request&) { return answer(200, kAnswer); });
    FakeRunner runner;
    SourceSetup o = optionsWith(c.env, http, runner);
    o.options.arcAgentProgram = c.program;
    auto t = newManagedIdentityCredential(o)->getToken(Context::background(), vault());
    if (c.url.empty()) {
      ASSERT_FALSE(t.ok()) << c.what;
      EXPECT_EQ(
          t.error().message(),
          "ManagedIdentityCredential: Azure Arc doesn't support user-assigned managed identities");
      EXPECT_EQ(http.count(), 0u) << c.what;
      continue;
    }
    ASSERT_TRUE(t.ok()) << c.what << ": " << t.error().message();
    ASSERT_EQ(http.count(), 1u) << c.what;
    EXPECT_EQ(http.requests()[0].url, c.url) << c.what;
  }
  unlink(tmpl);
}

class ArcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/arc.XXXXXX";
    dir_ = mkdtemp(tmpl);
    keyDir_ = dir_ + "/tokens";
    mkdir(keyDir_.c_str(), 0700);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  Result<AccessToken> run(const std::string& realm, FakeHttp& http) {
    http.setAnswer([realm](const Request& r) {
      if (!hasHeader(r, "Authorization")) {
        return answer(401, "", {{"WWW-Authenticate", "Basic realm=" + realm}});
      }
      return answer(200, kAnswer);
    });
    FakeRunner runner;
    SourceSetup o =
        optionsWith({{"IDENTITY_ENDPOINT", "http://localhost:40342/metadata/identity/oauth2/token"},
                     {"IMDS_ENDPOINT", "http://localhost:40342"}},
                    http, runner);
    o.options.arcKeyDirectory = keyDir_;
    return newManagedIdentityCredential(o)->getToken(Context::background(), vault());
  }

  std::string dir_, keyDir_;
};

TEST_F(ArcTest, AnswersTheChallengeWithTheKeyFile) {
  std::ofstream(keyDir_ + "/abc.key") << "0123abcd\n";
  FakeHttp http;
  Result<AccessToken> t = run(keyDir_ + "/abc.key", http);
  ASSERT_TRUE(t.ok()) << t.error().message();
  ASSERT_EQ(http.count(), 2u);
  Request first = http.requests()[0], second = http.requests()[1];
  EXPECT_EQ(first.url,
            "http://localhost:40342/metadata/identity/oauth2/"
            "token?api-version=2019-11-01&resource=https%3A%2F%2Fvault.azure.net");
  EXPECT_EQ(headerOf(first, "Metadata"), "true");
  EXPECT_EQ(second.url, first.url);
  EXPECT_EQ(headerOf(second, "Authorization"), "Basic 0123abcd");
}

TEST_F(ArcTest, ReadsNoFileOutsideTheAgentsDirectory) {
  std::ofstream(dir_ + "/outside.key") << "k";
  std::ofstream(keyDir_ + "/abc.txt") << "k";
  std::ofstream(keyDir_ + "/big.key") << std::string(5000, 'k');
  std::ofstream(keyDir_ + "/bad.key") << "k\r\nInjected: yes";
  mkdir((keyDir_ + "/dir.key").c_str(), 0700);
  mkdir((keyDir_ + "/sub").c_str(), 0700);
  std::ofstream(keyDir_ + "/sub/deep.key") << "k";
  struct Case {
    std::string realm, wantPart;
  } cases[] = {
      {dir_ + "/outside.key", "unexpected key file"},
      {keyDir_ + "/../outside.key", "unexpected key file"},
      {keyDir_ + "/sub/deep.key", "unexpected key file"},
      {keyDir_ + "/abc.txt", "unexpected key file"},
      {"tokens/abc.key", "unexpected key file"},
      {"/etc/passwd", "unexpected key file"},
      {keyDir_ + "/big.key", "too large"},
      {keyDir_ + "/bad.key", "malformed"},
      {keyDir_ + "/dir.key", "cannot read"},
      {keyDir_ + "/none.key", "cannot read"},
  };
  for (const Case& c : cases) {
    FakeHttp http;
    Result<AccessToken> t = run(c.realm, http);
    ASSERT_FALSE(t.ok()) << c.realm;
    EXPECT_NE(t.error().message().find(c.wantPart), std::string::npos)
        << c.realm << ": " << t.error().message();
    EXPECT_EQ(http.count(), 1u) << c.realm;  // nothing was sent with a key
  }
}

}  // namespace
}  // namespace cfg
