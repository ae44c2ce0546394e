#include "identity/environment_credential.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "identity/fakes.h"
#include "identity/test_certificate.h"

namespace cfg {
namespace {

using namespace testing;
using Env = std::map<std::string, std::string>;

const char* kTokenAnswer =
    R"({"token_type":"Bearer","expires_in":3599,"access_token":"issued-token"})";
const char* kEndpoint = "https://login.microsoftonline.com/tenant-a/oauth2/v2.0/token";

Env secretEnv() {
  return {{"AZURE_TENANT_ID", "tenant-a"},
          {"AZURE_CLIENT_ID", "client-a"},
          {"AZURE_CLIENT_SECRET", "s3cr3t-value"}};
}

TokenRequest vault(std::string tenant = "") {
  return {"https://vault.azure.net/.default", std::move(tenant), ""};
}

TEST(EnvironmentCredential, ClientSecretPostsTheClientCredentialsGrant) {
  FakeHttp http([](const Request&) { return answer(200, kTokenAnswer); });
  FakeRunner runner;
  auto cred = newEnvironmentCredential(optionsWith(secretEnv(), http, runner));
  Result<AccessToken> t = cred->getToken(Context::background(), vault());
  ASSERT_TRUE(t.ok()) << t.error().message();
  EXPECT_EQ(t->token, "issued-token");
  EXPECT_EQ(t->expiresOn, fixedNow() + std::chrono::seconds(3599));

  ASSERT_EQ(http.count(), 1u);
  Request r = http.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, kEndpoint);
  EXPECT_EQ(headerOf(r, "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(formFields(r.body),
            (std::map<std::string, std::string>{{"client_id", "client-a"},
                                                {"client_secret", "s3cr3t-value"},
                                                {"grant_type", "client_credentials"},
                                                {"scope", "https://vault.azure.net/.default"}}));
}

TEST(EnvironmentCredential, AuthorityHostFromTheEnvironment) {
  struct Case {
    const char* host;
    const char* url;  // nullptr: unavailable
  } cases[] = {
      {"https://login.example.test", "https://login.example.test/tenant-a/oauth2/v2.0/token"},
      {"https://login.example.test/", "https://login.example.test/tenant-a/oauth2/v2.0/token"},
      {"HTTPS://login.example.test/", "HTTPS://login.example.test/tenant-a/oauth2/v2.0/token"},
      {"http://login.example.test/", nullptr},  // a secret never goes out in the clear
      {"login.example.test", nullptr},
  };
  for (const Case& c : cases) {
    FakeHttp http([](const Request&) { return answer(200, kTokenAnswer); });
    FakeRunner runner;
    Env env = secretEnv();
    env["AZURE_AUTHORITY_HOST"] = c.host;
    auto t = newEnvironmentCredential(optionsWith(env, http, runner))
                 ->getToken(Context::background(), vault());
    if (c.url == nullptr) {
      ASSERT_FALSE(t.ok()) << c.host;
      EXPECT_EQ(t.error().kind(), ErrorKind::kUnavailable);
      EXPECT_EQ(http.count(), 0u);
    } else {
      ASSERT_TRUE(t.ok()) << c.host << ": " << t.error().message();
      EXPECT_EQ(http.requests()[0].url, c.url);
    }
  }
}

TEST(EnvironmentCredential, TheCloudsAuthorityUnlessTheEnvironmentNamesOne) {
  struct Case {
    const char* cloud;
    const char* host;  // AZURE_AUTHORITY_HOST; nullptr: unset
    const char* url;
  } cases[] = {
      {"AzureChinaCloud", nullptr, "https://login.chinacloudapi.cn/tenant-a/oauth2/v2.0/token"},
      {"AzureUSGovernment", nullptr, "https://login.microsoftonline.us/tenant-a/oauth2/v2.0/token"},
      {"AzureCloud", nullptr, kEndpoint},
      {"AzureChinaCloud", "", "https://login.chinacloudapi.cn/tenant-a/oauth2/v2.0/token"},
      {"AzureChinaCloud", "https://login.example.test/",
       "https://login.example.test/tenant-a/oauth2/v2.0/token"},
  };
  for (const Case& c : cases) {
    FakeHttp http([](const Request&) { return answer(200, kTokenAnswer); });
    FakeRunner runner;
    Env env = secretEnv();
    if (c.host != nullptr) env["AZURE_AUTHORITY_HOST"] = c.host;
    SourceSetup opts = optionsWith(env, http, runner);
    opts.platform.cloud = findCloud(c.cloud);
    auto t = newEnvironmentCredential(opts)->getToken(Context::background(), vault());
    ASSERT_TRUE(t.ok()) << c.cloud << ": " << t.error().message();
    EXPECT_EQ(http.requests()[0].url, c.url);
  }
}

TEST(EnvironmentCredential, MissingSettingsMakeItUnavailable) {
  struct Case {
    Env env;
    const char* message;
  } cases[] = {
      {{}, "EnvironmentCredential: missing environment variable AZURE_TENANT_ID"},
      {{{"AZURE_TENANT_ID", ""}, {"AZURE_CLIENT_ID", "c"}, {"AZURE_CLIENT_SECRET", "s"}},
       "EnvironmentCredential: missing environment variable AZURE_TENANT_ID"},
      {{{"AZURE_TENANT_ID", "t"}, {"AZURE_CLIENT_SECRET", "s"}},
       "EnvironmentCredential: missing environment variable AZURE_CLIENT_ID"},
      {{{"AZURE_TENANT_ID", "t"}, {"AZURE_CLIENT_ID", "c"}},
       "EnvironmentCredential: incomplete environment variable configuration. Only "
       "AZURE_TENANT_ID and AZURE_CLIENT_ID are set"},
      {{{"AZURE_TENANT_ID", "t"}, {"AZURE_CLIENT_ID", "c"}, {"AZURE_USERNAME", "u"}},
       "EnvironmentCredential: incomplete environment variable configuration. Only "
       "AZURE_TENANT_ID and AZURE_CLIENT_ID are set"},
      {{{"AZURE_TENANT_ID", "t/../x"}, {"AZURE_CLIENT_ID", "c"}, {"AZURE_CLIENT_SECRET", "s"}},
       "EnvironmentCredential: AZURE_TENANT_ID is not a valid tenant ID"},
  };
  for (const Case& c : cases) {
    FakeHttp http;
    FakeRunner runner;
    auto t = newEnvironmentCredential(optionsWith(c.env, http, runner))
                 ->getToken(Context::background(), vault());
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().message(), c.message);
    EXPECT_EQ(t.error().kind(), ErrorKind::kUnavailable);
    EXPECT_EQ(http.count(), 0u);
  }
}

TEST(EnvironmentCredential, UsernameAndPasswordUseThePasswordGrant) {
  FakeHttp http([](const Request&) { return answer(200, kTokenAnswer); });
  FakeRunner runner;
  Env env = {{"AZURE_TENANT_ID", "tenant-a"},
             {"AZURE_CLIENT_ID", "client-a"},
             {"AZURE_USERNAME", "dev@example.test"},
             {"AZURE_PASSWORD", "pa ss&word"}};
  ASSERT_TRUE(newEnvironmentCredential(optionsWith(env, http, runner))
                  ->getToken(Context::background(), vault())
                  .ok());
  auto form = formFields(http.requests()[0].body);
  EXPECT_EQ(form["grant_type"], "password");
  EXPECT_EQ(form["username"], "dev@example.test");
  EXPECT_EQ(form["password"], "pa ss&word");
}

TEST(EnvironmentCredential, CertificateSignsAnAssertionForTheEndpoint) {
  char tmpl[] = "/tmp/envcred.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  TestCert cert = TestCert::make("sp");
  std::string pfx = dir + "/sp.pfx";
  std::ofstream(pfx, std::ios::binary) << cert.pkcs12("pfx-pass");

  FakeHttp http([](const Request&) { return answer(200, kTokenAnswer); });
  FakeRunner runner;
  Env env = {{"AZURE_TENANT_ID", "tenant-a"},
             {"AZURE_CLIENT_ID", "client-a"},
             {"AZURE_CLIENT_CERTIFICATE_PATH", pfx},
             {"AZURE_CLIENT_CERTIFICATE_PASSWORD", "pfx-pass"}};
  auto cred = newEnvironmentCredential(optionsWith(env, http, runner));
  ASSERT_TRUE(cred->getToken(Context::background(), vault()).ok());
  // The file is read once; later tokens reuse the key.
  std::remove(pfx.c_str());
  ASSERT_TRUE(cred->getToken(Context::background(), vault("tenant-a")).ok());

  auto form = formFields(http.requests()[1].body);
  EXPECT_EQ(form["client_assertion_type"],
            "urn:ietf:params:oauth:client-assertion-type:jwt-bearer");
  EXPECT_EQ(form["client_id"], "client-a");
  EXPECT_EQ(form.count("client_secret"), 0u);
  Jwt jwt = Jwt::parse(form["client_assertion"]);
  EXPECT_TRUE(jwt.verifiedBy(cert));
  EXPECT_EQ(jwt.claims["aud"], kEndpoint);
  EXPECT_EQ(jwt.claims["iss"], "client-a");

  env["AZURE_CLIENT_CERTIFICATE_PATH"] = dir + "/missing.pem";
  auto missing = newEnvironmentCredential(optionsWith(env, http, runner))
                     ->getToken(Context::background(), vault());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), ErrorKind::kUnavailable);
  EXPECT_EQ(missing.error().message(), "EnvironmentCredential: loading certificate \"" + dir +
                                           "/missing.pem\": cannot open the file");
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(EnvironmentCredential, OtherTenantsOnlyWhenAllowed) {
  struct Case {
    const char* allowed;  // nullptr: unset
    const char* requested;
    const char* urlTenant;  // nullptr: refused without a request
  } cases[] = {
      {nullptr, "tenant-a", "tenant-a"},
      {nullptr, "tenant-b", nullptr},
      {"tenant-c;tenant-b", "tenant-b", "tenant-b"},
      {"*", "tenant-b", "tenant-b"},
      {"*", "tenant-b/../x", nullptr},
  };
  for (const Case& c : cases) {
    FakeHttp http([](const Request&) { return answer(200, kTokenAnswer); });
    FakeRunner runner;
    Env env = secretEnv();
    if (c.allowed != nullptr) env["AZURE_ADDITIONALLY_ALLOWED_TENANTS"] = c.allowed;
    auto t = newEnvironmentCredential(optionsWith(env, http, runner))
                 ->getToken(Context::background(), vault(c.requested));
    if (c.urlTenant == nullptr) {
      ASSERT_FALSE(t.ok()) << c.requested;
      EXPECT_NE(t.error().kind(), ErrorKind::kUnavailable);
      EXPECT_EQ(http.count(), 0u);
    } else {
      ASSERT_TRUE(t.ok()) << c.requested << ": " << t.error().message();
      EXPECT_EQ(http.requests()[0].url, std::string("https://login.microsoftonline.com/") +
                                            c.urlTenant + "/oauth2/v2.0/token");
    }
  }
}

TEST(EnvironmentCredential, RefusalQuotesTheServiceErrorButNoSecret) {
  struct Case {
    Response resp;
    std::string message;
  } cases[] = {
      {answer(
           401,
           R"({"error":"invalid_client","error_description":"AADSTS7000215: Invalid client secret provided.\r\nTrace ID: 1"})"),
       "EnvironmentCredential: authentication failed\nPOST " + std::string(kEndpoint) +
           "\nRESPONSE 401: 401 Unauthorized\ninvalid_client: AADSTS7000215: Invalid client "
           "secret provided.\nTrace ID: 1"},
      // A body that is no OAuth error (here, a proxy echoing the form) is
      // not repeated.
      {answer(400, "client_secret=s3cr3t-value&grant_type=client_credentials"),
       "EnvironmentCredential: authentication failed\nPOST " + std::string(kEndpoint) +
           "\nRESPONSE 400: 400 Bad Request"},
      {answer(200, R"({"access_token":"half-a-token)"),
       "EnvironmentCredential: reading the token answer: the answer is not a JSON object"},
      {answer(200, R"({"token_type":"Bearer"})"),
       "EnvironmentCredential: reading the token answer: the answer has no access_token"},
  };
  for (const Case& c : cases) {
    FakeHttp http([&](const Request&) { return c.resp; });
    FakeRunner runner;
    auto t = newEnvironmentCredential(optionsWith(secretEnv(), http, runner))
                 ->getToken(Context::background(), vault());
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().message(), c.message);
    EXPECT_NE(t.error().kind(), ErrorKind::kUnavailable);
    EXPECT_EQ(t.error().message().find("s3cr3t"), std::string::npos);
    EXPECT_EQ(t.error().message().find("half-a-token"), std::string::npos);
  }
}

// The refusal names the request without the authority host's user
// information, which may be a password.
TEST(EnvironmentCredential, RefusalLeavesOutUserInformationOfTheAuthorityHost) {
  FakeHttp http([](const Request&) { return answer(400, "{}"); });
  FakeRunner runner;
  Env env = secretEnv();
  env["AZURE_AUTHORITY_HOST"] = "https://user:pa55word@login.example/";
  auto t = newEnvironmentCredential(optionsWith(env, http, runner))
               ->getToken(Context::background(), vault());
  ASSERT_FALSE(t.ok());
  EXPECT_NE(t.error().message().find("\nPOST https://login.example/"), std::string::npos)
      << t.error().message();
  EXPECT_EQ(t.error().message().find("pa55word"), std::string::npos) << t.error().message();
}

TEST(EnvironmentCredential, TransientAnswersAreRetriedAndClaimsPassedOn) {
  int calls = 0;
  FakeHttp http(
      [&](const Request&) { return ++calls < 3 ? answer(503, "") : answer(200, kTokenAnswer); });
  FakeRunner runner;
  TokenRequest req = vault();
  req.claims = R"({"access_token":{"acrs":{"essential":true,"value":"c1"}}})";
  ASSERT_TRUE(newEnvironmentCredential(optionsWith(secretEnv(), http, runner))
                  ->getToken(Context::background(), req)
                  .ok());
  ASSERT_EQ(http.count(), 3u);
  EXPECT_EQ(formFields(http.requests()[2].body)["claims"], req.claims);

  FakeHttp down([](const Request&) -> Result<Response> {
    return Error(
        "POST https://login.microsoftonline.com/tenant-a/oauth2/v2.0/token: Couldn't connect to "
        "server");
  });
  auto t = newEnvironmentCredential(optionsWith(secretEnv(), down, runner))
               ->getToken(Context::background(), vault());
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(down.count(), 4u);
  EXPECT_EQ(
      t.error().message(),
      "EnvironmentCredential: POST https://login.microsoftonline.com/tenant-a/oauth2/v2.0/token: "
      "Couldn't connect to server");
}

TEST(EnvironmentCredential, ContextEndGivesTheContextsReason) {
  auto [ctx, cancel] = withCancel(Context::background());
  FakeHttp http([&, c = cancel](const Request&) -> Result<Response> {
    c();
    return Error("context canceled", ErrorKind::kCanceled);
  });
  FakeRunner runner;
  auto t = newEnvironmentCredential(optionsWith(secretEnv(), http, runner))->getToken(ctx, vault());
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message(), "context canceled");
  EXPECT_EQ(http.count(), 1u);
}

}  // namespace
}  // namespace cfg
