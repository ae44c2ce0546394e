#include "references/resolve_secrets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "fakes/platform.h"
#include "keyvault/fake_vault.h"
#include "references/reference_reader.h"

namespace cfg {
namespace {

using test::answer;
using test::secretAnswer;
using test::vaultChallenge;

std::string refText(const std::string& uri) { return "@Microsoft.KeyVault(SecretUri=" + uri + ")"; }

// A record as the run sequence makes it: the value read as a reference.
Setting record(std::string name, std::string value) {
  Setting rec{std::move(name), std::move(value), true, ""};
  rec.reference = readReference(rec.value, publicCloud());
  return rec;
}

// Vaults of every kind the cases need, a credential, and the progress
// lines as written.
struct Fixture {
  test::FakeCredential cred;
  test::FakeVaults vaults;
  Platform platform = testing::fakePlatform(vaults.transport());
  std::mutex mu;
  std::vector<std::string> lines;

  Fixture() {
    const std::map<std::string, Response> secrets = {
        {"/secrets/db/", secretAnswer("s3cr3t")},
        {"/secrets/db/v1", secretAnswer("one")},
        {"/secrets/a/b", secretAnswer("ab")},
        {"/secrets/a)/", secretAnswer("paren")},
        {"/secrets/empty/", secretAnswer("")},
        {"/secrets/nil/", answer(200, R"({"value":null,"id":"x"})")},
        {"/secrets/nobody/", answer(200, "")},
    };
    vaults.vaults["kv.vault.azure.net"] = {vaultChallenge("t1"), secrets};
    vaults.vaults["KV.vault.azure.net"] = {vaultChallenge("t1"), secrets};
    vaults.vaults["kv.vault.azure.net:443"] = {vaultChallenge("t1"), secrets};
    vaults.vaults["kv.vault.azure.net:8443"] = {
        vaultChallenge("t1", "https://vault.azure.net:8443"), secrets};
    vaults.vaults["evil.vault.azure.net"] = {vaultChallenge("t1", "https://evil.example"), secrets};
    vaults.vaults["open.example"] = {"", secrets};
  }

  ResolveOptions options() {
    ResolveOptions o;
    o.retry.sleep = [](const Context& ctx, std::chrono::nanoseconds) -> Status {
      if (auto reason = ctx.err()) return *reason;
      return {};
    };
    o.writeLine = [this](std::string_view line) {
      std::lock_guard<std::mutex> lock(mu);
      lines.emplace_back(line);
    };
    return o;
  }

  void run(SettingList& records, const Context& ctx = Context::background()) {
    resolveSecrets(ctx, platform, cred, records, options());
  }
};

const std::string kV = "https://kv.vault.azure.net";

TEST(ResolveSecrets, OneReference) {
  const struct {
    std::string uri;
    std::string value;              // the value afterwards: the reference text on failure
    std::string errMsg;             // empty for success; a final "*" stands for any rest
    std::vector<std::string> urls;  // requests sent, in order
  } cases[] = {
      {kV + "/secrets/db",
       "s3cr3t",
       "",
       {kV + "/secrets/db/?api-version=7.6", kV + "/secrets/db/?api-version=7.6"}},
      {kV + "/secrets/db/",
       "s3cr3t",
       "",
       {kV + "/secrets/db/?api-version=7.6", kV + "/secrets/db/?api-version=7.6"}},
      {kV + "/secrets/db/v1/more/",
       "one",
       "",
       {kV + "/secrets/db/v1?api-version=7.6", kV + "/secrets/db/v1?api-version=7.6"}},
      {kV + "/secrets/db/v1?api-version=1.0&x=y#frag",
       "one",
       "",
       {kV + "/secrets/db/v1?api-version=7.6", kV + "/secrets/db/v1?api-version=7.6"}},
      // An escaped "/" ends the name.
      {kV + "/secrets/a%2Fb",
       "ab",
       "",
       {kV + "/secrets/a/b?api-version=7.6", kV + "/secrets/a/b?api-version=7.6"}},
      // "))": the URI ends in ")".
      {kV + "/secrets/a)",
       "paren",
       "",
       {kV + "/secrets/a%29/?api-version=7.6", kV + "/secrets/a%29/?api-version=7.6"}},
      {kV + "/secrets/empty",
       "",
       "",
       {kV + "/secrets/empty/?api-version=7.6", kV + "/secrets/empty/?api-version=7.6"}},
      {kV + "/secrets/nil",
       "",
       "secret nil has nil value",
       {kV + "/secrets/nil/?api-version=7.6", kV + "/secrets/nil/?api-version=7.6"}},
      {kV + "/secrets/nobody",
       "",
       "secret nobody has nil value",
       {kV + "/secrets/nobody/?api-version=7.6", kV + "/secrets/nobody/?api-version=7.6"}},
      {kV + "/secrets/missing",
       "",
       "getting secret missing: *",
       {kV + "/secrets/missing/?api-version=7.6", kV + "/secrets/missing/?api-version=7.6"}},
      // The shortest reference has no path at all.
      {"https://x", "", "unexpected secret URI path: ", {}},
      {kV, "", "unexpected secret URI path: ", {}},
      {kV + "/secrets", "", "unexpected secret URI path: /secrets", {}},
      {kV + "//secrets/db", "", "unexpected secret URI path: //secrets/db", {}},
      {kV + "/Secrets/db", "", "unexpected secret URI path: /Secrets/db", {}},
      {kV + "/keys/db", "", "unexpected secret URI path: /keys/db", {}},
      {kV + "/secrets//v1", "", "getting secret : the secret name is empty", {}},
      {"https:///secrets/db", "", "getting secret db: no host in request URL", {}},
      {kV + "/secrets/a\tb", "", "invalid secret URI: parse *", {}},
      {kV + "/secrets/a\rb", "", "invalid secret URI: parse *", {}},
      {"https://k v/secrets/db", "", "invalid secret URI: parse *", {}},
      {"https://kv:8x/secrets/db", "", "invalid secret URI: parse *", {}},
      {kV + "/secrets/%zz", "", "invalid secret URI: parse *", {}},
      // A host that would read differently once parsed again is refused
      // before anything is sent: %2525 is "%25" here, "%" in the request.
      {"https://x%2525.vault.azure.net/secrets/db",
       "",
       "invalid secret URI: host \"x%25.vault.azure.net\" is not a DNS name",
       {}},
      {"https://x%C3%A9.vault.azure.net/secrets/db", "", "invalid secret URI: host *", {}},
      {"https://[::1]:443/secrets/db", "", "invalid secret URI: host *", {}},
      {"https://a..vault.azure.net/secrets/db", "", "invalid secret URI: host *", {}},
      // The port stays in the origin and in the challenge's host check.
      {kV + ":8443/secrets/db",
       "s3cr3t",
       "",
       {kV + ":8443/secrets/db/?api-version=7.6", kV + ":8443/secrets/db/?api-version=7.6"}},
      {kV + ":443/secrets/db",
       "",
       "getting secret db: vault challenge: *",
       {kV + ":443/secrets/db/?api-version=7.6"}},
      {"https://evil.vault.azure.net/secrets/db",
       "",
       "getting secret db: vault challenge: *",
       {"https://evil.vault.azure.net/secrets/db/?api-version=7.6"}},
      {"https://open.example/secrets/db",
       "s3cr3t",
       "",
       {"https://open.example/secrets/db/?api-version=7.6"}},
      {"https://unknown.example/secrets/db",
       "",
       "getting secret db: GET https://unknown.example*",
       {"https://unknown.example/secrets/db/?api-version=7.6",
        "https://unknown.example/secrets/db/?api-version=7.6",
        "https://unknown.example/secrets/db/?api-version=7.6",
        "https://unknown.example/secrets/db/?api-version=7.6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    Fixture f;
    SettingList records = {record("S", refText(c.uri))};
    f.run(records);
    const bool ok = c.errMsg.empty();
    EXPECT_EQ(records[0].value, ok ? c.value : refText(c.uri));
    if (c.errMsg.ends_with('*')) {
      EXPECT_TRUE(records[0].errMsg.starts_with(c.errMsg.substr(0, c.errMsg.size() - 1)))
          << records[0].errMsg;
    } else {
      EXPECT_EQ(records[0].errMsg, c.errMsg);
    }
    EXPECT_EQ(f.lines, std::vector<std::string>{ok ? "  S (secret)\n" : "  S (secret: error)\n"});
    std::vector<std::string> urls;
    for (const Request& r : f.vaults.requests()) urls.push_back(r.url);
    EXPECT_EQ(urls, c.urls);
  }
}

TEST(ResolveSecrets, TokensGoOnlyWhereAChallengeAsked) {
  Fixture f;
  SettingList records = {record("A", refText("https://open.example/secrets/db")),
                         record("B", refText("https://evil.vault.azure.net/secrets/db")),
                         record("C", refText("https://open.example/secrets/empty"))};
  f.run(records);
  EXPECT_EQ(f.cred.count(), 0u);
  for (const Request& r : f.vaults.requests()) EXPECT_EQ(test::authorizationOf(r), "") << r.url;
}

TEST(ResolveSecrets, PlainRecordsAreLeftAlone) {
  Fixture f;
  SettingList records = {
      Setting{"PLAIN", refText(kV + "/secrets/db") + "\n", false, ""},
      // Marked, but no longer a reference: nothing happens to it.
      Setting{"ODD", "not a reference", true, ""},
  };
  SettingList before = records;
  f.run(records);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].value, before[i].value);
    EXPECT_EQ(records[i].errMsg, "");
  }
  EXPECT_TRUE(f.lines.empty());
  EXPECT_TRUE(f.vaults.requests().empty());
}

TEST(ResolveSecrets, OneClientPerOriginComparedByteForByte) {
  Fixture f;
  f.vaults.latency = std::chrono::milliseconds(5);
  SettingList records;
  for (int i = 0; i < 10; ++i)
    records.push_back(record("L" + std::to_string(i), refText(kV + "/secrets/db")));
  records.push_back(record("U", refText("https://KV.vault.azure.net/secrets/db")));
  f.run(records);
  for (const Setting& r : records) EXPECT_EQ(r.value, "s3cr3t") << r.name << ": " << r.errMsg;
  // Ten references that start together share one client; the host in
  // other letter case has a client and a challenge of its own, and the
  // credential's token for the same scope and tenant.
  EXPECT_EQ(f.cred.count(), 1u);
  int unsignedUpper = 0;
  for (const Request& r : f.vaults.requests()) {
    if (r.url.starts_with("https://KV.") && test::authorizationOf(r).empty()) ++unsignedUpper;
  }
  EXPECT_EQ(unsignedUpper, 1);
}

TEST(ResolveSecrets, AtMostTenInFlightAndOneLineEach) {
  Fixture f;
  f.vaults.latency = std::chrono::milliseconds(50);
  SettingList records;
  for (int i = 0; i < 25; ++i) {
    records.push_back(record("S" + std::to_string(i), refText(kV + "/secrets/db")));
    records.push_back(Setting{"P" + std::to_string(i), "plain", false, ""});
  }
  f.run(records);
  EXPECT_EQ(f.vaults.peakInFlight(), kMaxResolutionsInFlight);
  std::multiset<std::string> lines(f.lines.begin(), f.lines.end());
  ASSERT_EQ(lines.size(), 25u);
  for (int i = 0; i < 25; ++i)
    EXPECT_EQ(lines.count("  S" + std::to_string(i) + " (secret)\n"), 1u);
  for (const Setting& r : records) EXPECT_EQ(r.value, r.secret ? "s3cr3t" : "plain");
}

TEST(ResolveSecrets, EndOfTheContextFailsEveryUnfinishedReference) {
  Fixture f;
  f.vaults.latency = std::chrono::seconds(60);
  SettingList records;
  for (int i = 0; i < 25; ++i)
    records.push_back(record("S" + std::to_string(i), refText(kV + "/secrets/db")));
  auto [ctx, cancel] = withCancel(Context::background());
  std::thread resolver([&, c = ctx] { f.run(records, c); });
  while (f.vaults.requests().size() < 10) std::this_thread::yield();
  cancel();
  resolver.join();
  ASSERT_EQ(f.lines.size(), 25u);
  for (const std::string& line : f.lines) EXPECT_TRUE(line.ends_with(" (secret: error)\n")) << line;
  for (const Setting& r : records) {
    EXPECT_EQ(r.errMsg, "getting secret db: context canceled");
    EXPECT_EQ(r.value, refText(kV + "/secrets/db"));
  }
  // The tasks that had not started sent nothing.
  EXPECT_EQ(f.vaults.requests().size(), 10u);
}

TEST(ResolveSecrets, ManyReferencesOverSeveralVaults) {
  Fixture f;
  f.vaults.latency = std::chrono::milliseconds(1);
  const std::string uris[] = {
      kV + "/secrets/db",         "https://KV.vault.azure.net/secrets/db/v1",
      kV + ":8443/secrets/empty", "https://open.example/secrets/db",
      kV + "/secrets/nil",        "https://evil.vault.azure.net/secrets/db",
      kV + "/secrets/missing",    "https://x",
  };
  SettingList records;
  for (int i = 0; i < 200; ++i) {
    records.push_back(record("S" + std::to_string(i), refText(uris[i % std::size(uris)])));
  }
  f.run(records);
  ASSERT_EQ(f.lines.size(), 200u);
  int failed = 0;
  for (const Setting& r : records) failed += r.errMsg.empty() ? 0 : 1;
  EXPECT_EQ(failed, 200 / 8 * 4);
  // One token per scope and tenant that a vault asked for, however many
  // references and vaults.
  EXPECT_EQ(f.cred.count(), 2u);
  EXPECT_LE(f.vaults.peakInFlight(), kMaxResolutionsInFlight);
}

}  // namespace
}  // namespace cfg

namespace cfg {
namespace {

TEST(FailureReason, IndentsEveryLineOfTheErrorChain) {
  const struct {
    std::string errMsg;
    std::string reason;
  } cases[] = {
      {"getting secret db: context deadline exceeded",
       "    getting secret db: context deadline exceeded\n"},
      // The chain's report: one line per source, inner lines deeper.
      {"getting secret db: DefaultAzureCredential: failed to acquire a token.\n"
       "Attempted credentials:\n\tEnvironmentCredential: missing\n\t\tsecond line\n",
       "    getting secret db: DefaultAzureCredential: failed to acquire a token.\n"
       "    Attempted credentials:\n      EnvironmentCredential: missing\n        second line\n"},
      // Control bytes from a service never reach the terminal.
      {"a\x1b[31m\r\nb", "    a\\x1b[31m\n    b\n"},
      {"c\xc2\x9b"
       "2J \xff",
       "    c\\u009b2J \\xff\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(failureReason(c.errMsg), c.reason) << c.errMsg;
}

// With explain set, the reason goes in the same write as the failure line,
// and a vault's error answer shows its status, code, message and inner
// code but never the rest of its body.
TEST(ResolveSecrets, ExplainedFailureIsOneWriteWithoutTheBody) {
  Fixture f;
  f.vaults.vaults["deny.vault.azure.net"] = {
      vaultChallenge("t1"),
      {{"/secrets/db/",
        answer(403, R"({"error":{"code":"Forbidden","message":"no secrets get permission",)"
                    R"("innererror":{"code":"AccessDenied"}},"value":"body-only"})")}}};
  SettingList records = {record("S", refText("https://deny.vault.azure.net/secrets/db")),
                         record("T", refText(kV + "/secrets/db"))};
  ResolveOptions o = f.options();
  o.explain = true;
  resolveSecrets(Context::background(), f.platform, f.cred, records, o);
  std::sort(f.lines.begin(), f.lines.end());
  EXPECT_EQ(f.lines,
            (std::vector<std::string>{
                "  S (secret: error)\n"
                "    getting secret db: GET https://deny.vault.azure.net/secrets/db/: 403, "
                "error code Forbidden: no secrets get permission (inner error "
                "code AccessDenied)\n",
                "  T (secret)\n"}));
}

// The deadline's reason, as a user sees it under --verbose.
TEST(ResolveSecrets, ExplainedDeadline) {
  Fixture f;
  SettingList records = {record("S", refText(kV + "/secrets/db"))};
  ResolveOptions o = f.options();
  o.explain = true;
  auto [ctx, release] = withTimeout(Context::background(), std::chrono::nanoseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  resolveSecrets(ctx, f.platform, f.cred, records, o);
  release();
  EXPECT_EQ(f.lines,
            std::vector<std::string>{
                "  S (secret: error)\n    getting secret db: context deadline exceeded\n"});
}

}  // namespace
}  // namespace cfg

namespace cfg {
namespace {

std::string keyValue(const std::string& value, const std::string& contentType = "") {
  nlohmann::json doc = {{"key", "k"}, {"value", value}};
  if (!contentType.empty()) doc["content_type"] = contentType;
  return doc.dump();
}

const std::string kKvRefType = "application/vnd.microsoft.appconfig.keyvaultref+json;charset=utf-8";

// A store beside the vaults of Fixture; it answers 401 as App
// Configuration does, naming no tenant.
struct StoreFixture : Fixture {
  StoreFixture() {
    vaults.vaults["s.azconfig.io"] = {
        "HMAC-SHA256, Bearer",
        {{"/kv/greeting", answer(200, keyValue("hello"))},
         {"/kv/db", answer(200, keyValue(R"({"uri":")" + kV + R"(/secrets/db"})", kKvRefType))},
         {"/kv/gone", answer(200, keyValue(R"({"uri":")" + kV + R"(/secrets/gone"})", kKvRefType))},
         {"/kv/plain-http",
          answer(200, keyValue(R"({"uri":"http://kv.vault.azure.net/secrets/db"})", kKvRefType))},
         {"/kv/nil", answer(200, R"({"key":"nil","value":null})")}}};
  }
};

std::string storeRef(const std::string& key) {
  return "@Microsoft.AppConfiguration(Endpoint=https://s.azconfig.io; Key=" + key + ")";
}

TEST(ResolveSecrets, AppConfigurationReferences) {
  const struct {
    std::string key;
    std::string value;  // afterwards
    bool secret;
    std::string line;
    std::string errMsg;  // a final "*" stands for any rest
  } cases[] = {
      {"greeting", "hello", false, "  R (app configuration)\n", ""},
      // A Key Vault reference held in the store is resolved as one.
      {"db", "s3cr3t", true, "  R (secret)\n", ""},
      {"gone", storeRef("gone"), true, "  R (secret: error)\n",
       "the Key Vault reference in key-value gone: getting secret gone: GET "
       "https://kv.vault.azure.net/secrets/gone/: 404*"},
      {"plain-http", storeRef("plain-http"), true, "  R (secret: error)\n",
       "the Key Vault reference in key-value plain-http: the secret URI is not https"},
      {"missing", storeRef("missing"), false, "  R (app configuration: error)\n",
       "getting key-value missing: GET https://s.azconfig.io/kv/missing: 404*"},
      {"nil", storeRef("nil"), false, "  R (app configuration: error)\n",
       "key-value nil has nil value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    StoreFixture f;
    SettingList records = {record("R", storeRef(c.key))};
    records[0].secret = false;  // as the run sequence marks it
    f.run(records);
    EXPECT_EQ(records[0].value, c.value);
    EXPECT_EQ(records[0].secret, c.secret);
    EXPECT_EQ(f.lines, std::vector<std::string>{c.line});
    if (c.errMsg.ends_with('*')) {
      EXPECT_TRUE(records[0].errMsg.starts_with(c.errMsg.substr(0, c.errMsg.size() - 1)))
          << records[0].errMsg;
    } else {
      EXPECT_EQ(records[0].errMsg, c.errMsg);
    }
    // The store's token: its audience, the credential's own tenant.
    std::vector<TokenRequest> tokens = f.cred.requests();
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens[0].scope, "https://appconfig.azure.com/.default");
    EXPECT_EQ(tokens[0].tenantId, "");
  }
}

// By name and by URI, the same vault has one client, one challenge and one
// token; the vault name compares without letter case.
TEST(ResolveSecrets, ReferencesByNameShareTheVaultsClient) {
  Fixture f;
  f.vaults.vaults["kv1.vault.azure.net"] = f.vaults.vaults["kv.vault.azure.net"];
  f.vaults.latency = std::chrono::milliseconds(5);
  SettingList records;
  for (int i = 0; i < 5; ++i) {
    records.push_back(
        record("U" + std::to_string(i), refText("https://kv1.vault.azure.net/secrets/db")));
    records.push_back(record("N" + std::to_string(i),
                             "@Microsoft.KeyVault(VaultName=KV1;SecretName=db;SecretVersion=v1)"));
  }
  f.run(records);
  for (const Setting& r : records) {
    EXPECT_EQ(r.value, r.name[0] == 'U' ? "s3cr3t" : "one") << r.name << ": " << r.errMsg;
  }
  EXPECT_EQ(f.cred.count(), 1u);
  EXPECT_EQ(f.lines.size(), 10u);
  for (const std::string& line : f.lines) EXPECT_TRUE(line.ends_with(" (secret)\n")) << line;
}

// One pool of ten across both services; records that cannot be read as
// references are never sent anywhere.
TEST(ResolveSecrets, OnePoolAcrossVaultsAndStores) {
  StoreFixture f;
  f.vaults.latency = std::chrono::milliseconds(30);
  SettingList records;
  for (int i = 0; i < 12; ++i) {
    records.push_back(record("K" + std::to_string(i), refText(kV + "/secrets/db")));
    records.push_back(record("A" + std::to_string(i), storeRef("greeting")));
    records.push_back(record("X" + std::to_string(i), "@Microsoft.KeyVault(VaultName=kv)"));
  }
  f.run(records);
  EXPECT_EQ(f.vaults.peakInFlight(), kMaxResolutionsInFlight);
  EXPECT_EQ(f.lines.size(), 24u);
  for (const Setting& r : records) {
    if (r.name[0] == 'X') {
      EXPECT_EQ(r.value, "@Microsoft.KeyVault(VaultName=kv)");
      EXPECT_EQ(r.errMsg, "");
    } else {
      EXPECT_EQ(r.value, r.name[0] == 'K' ? "s3cr3t" : "hello") << r.name << ": " << r.errMsg;
    }
  }
  // One token for the vault's challenge, one for the store.
  EXPECT_EQ(f.cred.count(), 2u);
}

}  // namespace
}  // namespace cfg
