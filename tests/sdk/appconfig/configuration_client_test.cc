#include "appconfig/configuration_client.h"

#include <gtest/gtest.h>

#include "fakes/platform.h"
#include "keyvault/fake_vault.h"

namespace cfg {
namespace {

using test::answer;
using test::FakeCredential;
using test::ScriptedTransport;

const std::string kScope = "https://appconfig.azure.com/.default";

ConfigurationClientOptions options() {
  ConfigurationClientOptions o;
  o.retry.sleep = [](const Context& ctx, std::chrono::nanoseconds) -> Status {
    if (auto reason = ctx.err()) return *reason;
    return {};
  };
  return o;
}

std::shared_ptr<FakeCredential> credential() { return std::make_shared<FakeCredential>(); }

std::unique_ptr<ConfigurationClient> client(std::shared_ptr<FakeCredential> cred,
                                            Transport transport,
                                            const std::string& origin = "https://s.azconfig.io") {
  Result<std::unique_ptr<ConfigurationClient>> c = ConfigurationClient::create(
      testing::fakePlatform(std::move(transport)), origin, std::move(cred), options());
  EXPECT_TRUE(c.ok()) << c.error().message();
  return std::move(*c);
}

TEST(ConfigurationClient, RequestUrl) {
  const struct {
    std::string key;
    std::optional<std::string> label;
    std::string url;
  } cases[] = {
      // Without a label, the key-value without one, asked for explicitly.
      {"greeting", std::nullopt, "https://s.azconfig.io/kv/greeting?label=%00&api-version=1.0"},
      {"greeting", "prod", "https://s.azconfig.io/kv/greeting?label=prod&api-version=1.0"},
      {"app:db/conn?x#y", "a&b=c+d e",
       "https://s.azconfig.io/kv/app:db%2Fconn%3Fx%23y?label=a%26b%3Dc%2Bd%20e&api-version=1.0"},
      // Dot segments would be removed on the way; escaped, they stay keys.
      {".", std::nullopt, "https://s.azconfig.io/kv/%2E?label=%00&api-version=1.0"},
      {"..", std::nullopt, "https://s.azconfig.io/kv/%2E%2E?label=%00&api-version=1.0"},
      {"a.b", std::nullopt, "https://s.azconfig.io/kv/a.b?label=%00&api-version=1.0"},
  };
  auto kv = client(credential(), ScriptedTransport({}).transport());
  for (const auto& c : cases) EXPECT_EQ(kv->keyValueUrl(c.key, c.label), c.url) << c.key;
}

// A client, and so a token, only for an https store under the suffix.
TEST(ConfigurationClient, OnlyStoresOfTheSuffix) {
  for (const char* origin :
       {"http://s.azconfig.io", "https://s.azconfig.io.evil.example", "https://evil.example",
        "https://azconfig.io", "https://s.azconfig.io:8443", "https://s.azconfig.io/base",
        "https://user@s.azconfig.io", "https://[::1]", "https://127.0.0.1",
        "https://s%2Eazconfig.io", "https://s.azconfig.io?x=.azconfig.io", ""}) {
    Result<std::unique_ptr<ConfigurationClient>> c =
        ConfigurationClient::create(testing::fakePlatform(), origin, credential(), options());
    EXPECT_FALSE(c.ok()) << origin;
  }
  EXPECT_TRUE(ConfigurationClient::create(testing::fakePlatform(), "https://S.AzConfig.IO",
                                          credential(), options())
                  .ok());
  Platform none = testing::fakePlatform();
  none.transport = nullptr;
  EXPECT_FALSE(ConfigurationClient::create(none, "https://s.azconfig.io", credential(), {}).ok());
}

// The suffix and the audience are those of the platform's cloud.
TEST(ConfigurationClient, TheCloudsSuffixAndAudience) {
  ScriptedTransport store({answer(200, R"({"key":"k","value":"v"})")});
  Platform china = testing::fakePlatform(store.transport());
  china.cloud = findCloud("AzureChinaCloud");
  auto cred = credential();
  EXPECT_FALSE(ConfigurationClient::create(china, "https://s.azconfig.io", cred, {}).ok());
  Result<std::unique_ptr<ConfigurationClient>> kv =
      ConfigurationClient::create(china, "https://s.azconfig.azure.cn", cred, options());
  ASSERT_TRUE(kv.ok()) << kv.error().message();
  EXPECT_EQ(*(*kv)->getKeyValue(Context::background(), "k", std::nullopt)->value, "v");
  ASSERT_EQ(cred->requests().size(), 1u);
  EXPECT_EQ(cred->requests()[0].scope, china.cloud->appConfigScope);
}

TEST(ConfigurationClient, SignsForTheAudienceAndTheCredentialsOwnTenant) {
  auto cred = credential();
  ScriptedTransport store(
      {answer(200, R"({"key":"k","value":"v"})"), answer(200, R"({"key":"k","value":"w"})")});
  auto kv = client(cred, store.transport());
  EXPECT_EQ(*kv->getKeyValue(Context::background(), "k", std::nullopt)->value, "v");
  EXPECT_EQ(*kv->getKeyValue(Context::background(), "k", "prod")->value, "w");
  EXPECT_EQ(store.authorizations(), (std::vector<std::string>{"Bearer tok-1", "Bearer tok-1"}));
  ASSERT_EQ(cred->requests().size(), 1u);
  EXPECT_EQ(cred->requests()[0].scope, kScope);
  EXPECT_EQ(cred->requests()[0].tenantId, "");
  bool accepts = false;
  const Request first = store.requests()[0];
  for (const Header& h : first.headers) {
    accepts |= h.name == "Accept" &&
               h.value == "application/vnd.microsoft.appconfig.kv+json, application/problem+json";
  }
  EXPECT_TRUE(accepts);
}

TEST(ConfigurationClient, FailuresNameTheStatusAndTheProblem) {
  const struct {
    std::vector<Result<Response>> answers;
    std::string error;
  } cases[] = {
      {{answer(404)}, "GET https://s.azconfig.io/kv/k: 404, error code unavailable"},
      {{answer(401,
               R"({"type":"https://azconfig.io/errors/invalid-token","title":"Invalid token",)"
               R"("detail":"The access token is from the wrong issuer","status":401})",
               {{"WWW-Authenticate", "HMAC-SHA256, Bearer error=\"invalid_token\""}})},
       "GET https://s.azconfig.io/kv/k: 401, error code unavailable (Invalid token: The access "
       "token is from the wrong issuer)"},
      // Retried as every request is, then final.
      {{answer(503), answer(503), answer(503), answer(503)},
       "GET https://s.azconfig.io/kv/k: 503, error code unavailable"},
      {{answer(200, "not json")}, "reading key-value: the answer is not valid JSON"},
  };
  for (const auto& c : cases) {
    ScriptedTransport store(c.answers);
    auto kv = client(credential(), store.transport());
    Result<KeyValue> got = kv->getKeyValue(Context::background(), "k", std::nullopt);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), c.error);
    EXPECT_EQ(store.requests().size(), c.answers.size());
  }
  ScriptedTransport none({});
  EXPECT_FALSE(
      client(credential(), none.transport())->getKeyValue(Context::background(), "", {}).ok());
  EXPECT_TRUE(none.requests().empty());
}

TEST(ConfigurationClient, RetriesAfterThrottling) {
  ScriptedTransport store(
      {answer(429, "", {{"Retry-After", "1"}}), answer(200, R"({"key":"k","value":"v"})")});
  auto kv = client(credential(), store.transport());
  EXPECT_EQ(*kv->getKeyValue(Context::background(), "k", std::nullopt)->value, "v");
  EXPECT_EQ(store.requests().size(), 2u);
}

}  // namespace
}  // namespace cfg
