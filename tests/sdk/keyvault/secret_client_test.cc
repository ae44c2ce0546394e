#include "keyvault/secret_client.h"

#include <gtest/gtest.h>

#include "fakes/platform.h"
#include "keyvault/fake_vault.h"

namespace cfg {
namespace {

using test::answer;
using test::FakeCredential;
using test::ScriptedTransport;
using test::vaultChallenge;

// Retries without waiting; the delays asked for are recorded.
RetryOptions instantRetries(std::vector<std::chrono::nanoseconds>* delays = nullptr) {
  RetryOptions o;
  o.sleep = [delays](const Context& ctx, std::chrono::nanoseconds d) -> Status {
    if (delays) delays->push_back(d);
    if (auto reason = ctx.err()) return *reason;
    return {};
  };
  return o;
}

std::unique_ptr<SecretClient> client(const std::string& origin, TokenCredential& cred,
                                     Transport transport) {
  Result<std::unique_ptr<SecretClient>> c = SecretClient::create(
      testing::fakePlatform(std::move(transport)), origin, cred, {instantRetries()});
  EXPECT_TRUE(c.ok());
  return std::move(*c);
}

TEST(SecretClient, RequestUrl) {
  const struct {
    std::string origin, name, version, url;
  } cases[] = {
      {"https://kv", "db", "", "https://kv/secrets/db/?api-version=7.6"},
      {"https://kv", "db", "v1", "https://kv/secrets/db/v1?api-version=7.6"},
      {"https://kv:8443", "db", "v1", "https://kv:8443/secrets/db/v1?api-version=7.6"},
      {"https://kv/", "db", "v1", "https://kv/secrets/db/v1?api-version=7.6"},
      {"https://kv", "a b/c?d", "", "https://kv/secrets/a%20b%2Fc%3Fd/?api-version=7.6"},
      {"https://kv", "db", "#1", "https://kv/secrets/db/%231?api-version=7.6"},
      // Dot segments are not escaped and collapse like any other.
      {"https://kv", ".", "v1", "https://kv/secrets/v1?api-version=7.6"},
      {"https://kv", "..", "v1", "https://kv/v1?api-version=7.6"},
      {"https://kv", "db", "..", "https://kv/secrets?api-version=7.6"},
  };
  FakeCredential cred;
  for (const auto& c : cases) {
    auto kv = client(c.origin, cred, ScriptedTransport({}).transport());
    EXPECT_EQ(kv->secretUrl(c.name, c.version), c.url) << c.name << " / " << c.version;
  }
}

TEST(SecretClient, CreatingNeedsATransport) {
  FakeCredential cred;
  Platform none = testing::fakePlatform();
  none.transport = nullptr;
  EXPECT_FALSE(SecretClient::create(none, "https://kv", cred, {}).ok());
}

TEST(SecretClient, GetSecretSendsOneGetAndReadsTheValue) {
  FakeCredential cred;
  ScriptedTransport vault({test::secretAnswer("s3cr3t")});
  auto kv = client("https://kv.vault.azure.net", cred, vault.transport());
  Result<Secret> s = kv->getSecret(Context::background(), "db", "v1");
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->value, "s3cr3t");
  ASSERT_EQ(vault.requests().size(), 1u);
  const Request req = vault.requests()[0];
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.url, "https://kv.vault.azure.net/secrets/db/v1?api-version=7.6");
  EXPECT_EQ(req.body, "");
  ASSERT_EQ(req.headers.size(), 1u);
  EXPECT_EQ(req.headers[0].name, "Accept");
  EXPECT_EQ(req.headers[0].value, "application/json");
  EXPECT_EQ(cred.count(), 0u);
}

TEST(SecretClient, Answers) {
  const struct {
    Response resp;
    bool ok;
    std::optional<std::string> value;
  } cases[] = {
      {answer(200, R"({"value":""})"), true, ""},
      {answer(200, ""), true, std::nullopt},
      {answer(200, R"({"value":null})"), true, std::nullopt},
      {answer(200, R"({"id":"x"})"), true, std::nullopt},
      {answer(200, R"({"value":7})"), false, std::nullopt},
      {answer(200, "<html>"), false, std::nullopt},
      {answer(201, R"({"value":"x"})"), false, std::nullopt},
      {answer(204), false, std::nullopt},
      {answer(404, R"({"error":{"code":"SecretNotFound","message":"gone"}})"), false, std::nullopt},
      {answer(403, R"({"error":{"code":"Forbidden"}})"), false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.resp.status) + " " + c.resp.body);
    FakeCredential cred;
    ScriptedTransport vault({c.resp});
    auto kv = client("https://kv", cred, vault.transport());
    Result<Secret> s = kv->getSecret(Context::background(), "db", "");
    ASSERT_EQ(s.ok(), c.ok);
    if (s.ok()) {
      EXPECT_EQ(s->value, c.value);
    }
    EXPECT_EQ(vault.requests().size(), 1u);
  }
}

TEST(SecretClient, ErrorAnswerReportsTheStatusAndCode) {
  FakeCredential cred;
  ScriptedTransport vault({answer(404, R"({"error":{"code":"SecretNotFound","message":"gone"}})")});
  auto kv = client("https://kv", cred, vault.transport());
  Result<Secret> s = kv->getSecret(Context::background(), "db", "");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message().find("404"), std::string::npos) << s.error().message();
  EXPECT_NE(s.error().message().find("SecretNotFound"), std::string::npos);
  EXPECT_EQ(s.error().message().find("api-version"), std::string::npos);
}

TEST(SecretClient, FailsBeforeSendingAnything) {
  const struct {
    std::string origin, name;
  } cases[] = {
      {"https://kv", ""},
      {"https://", "db"},
      {"https://a%b", "db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin + " " + c.name);
    FakeCredential cred;
    ScriptedTransport vault({test::secretAnswer("x")});
    auto kv = client(c.origin, cred, vault.transport());
    EXPECT_FALSE(kv->getSecret(Context::background(), c.name, "").ok());
    EXPECT_EQ(vault.requests().size(), 0u);
  }
  FakeCredential cred;
  ScriptedTransport vault({test::secretAnswer("x")});
  auto kv = client("https://kv", cred, vault.transport());
  auto [ctx, cancel] = withCancel(Context::background());
  cancel();
  Result<Secret> s = kv->getSecret(ctx, "db", "");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "context canceled");
  EXPECT_EQ(vault.requests().size(), 0u);
}

TEST(SecretClient, RetriesAnswerlessAndBusyTriesButNotChallenges) {
  FakeCredential cred;
  {
    ScriptedTransport vault({Error("GET https://kv/secrets/db/: connection reset"), answer(503),
                             test::secretAnswer("x")});
    auto kv = client("https://kv", cred, vault.transport());
    Result<Secret> s = kv->getSecret(Context::background(), "db", "");
    ASSERT_TRUE(s.ok()) << s.error().message();
    EXPECT_EQ(s->value, "x");
    EXPECT_EQ(vault.requests().size(), 3u);
  }
  {
    // The challenge runs inside each try: a 503 after it is retried, and
    // the retry carries the token at once.
    ScriptedTransport vault({answer(401, "", {{"WWW-Authenticate", vaultChallenge("t1")}}),
                             answer(503), test::secretAnswer("x")});
    auto kv = client("https://kv.vault.azure.net", cred, vault.transport());
    ASSERT_TRUE(kv->getSecret(Context::background(), "db", "").ok());
    EXPECT_EQ(vault.authorizations(),
              (std::vector<std::string>{"", "Bearer tok-1", "Bearer tok-1"}));
  }
  {
    // A refused token ends the request; the 401 is its outcome.
    const Response refused = answer(401, "", {{"WWW-Authenticate", vaultChallenge("t1")}});
    ScriptedTransport vault({refused, refused, refused, refused});
    auto kv = client("https://kv.vault.azure.net", cred, vault.transport());
    Result<Secret> s = kv->getSecret(Context::background(), "db", "");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(vault.requests().size(), 2u);
    EXPECT_NE(s.error().message().find("401"), std::string::npos);
    EXPECT_EQ(s.error().message().find("tok-"), std::string::npos) << s.error().message();
  }
  {
    // A challenge that names another domain: one request, no retry.
    ScriptedTransport vault(
        {answer(401, "", {{"WWW-Authenticate", vaultChallenge("t1", "https://evil.example")}})});
    auto kv = client("https://kv.vault.azure.net", cred, vault.transport());
    EXPECT_FALSE(kv->getSecret(Context::background(), "db", "").ok());
    EXPECT_EQ(vault.requests().size(), 1u);
  }
}

}  // namespace
}  // namespace cfg
