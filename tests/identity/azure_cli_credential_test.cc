#include "identity/azure_cli_credential.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "identity/fakes.h"
#include "identity/fixtures.h"

namespace cfg {
namespace {

using namespace testing;

// The Azure CLI's own output, recorded from a real run.
ProcessResult recorded(const std::string& name) {
  ProcessResult r;
  r.out = fixture("azure-cli/" + name + ".out");
  r.err = fixture("azure-cli/" + name + ".err");
  r.exitCode = std::stoi(fixture("azure-cli/" + name + ".rc"));
  return r;
}

class AzureCliTest : public ::testing::Test {
 protected:
  // The recorded expiresOn is local time; the recording ran in UTC.
  void SetUp() override {
    if (const char* tz = getenv("TZ")) oldTz_ = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    if (oldTz_) {
      setenv("TZ", oldTz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> oldTz_;
};

TEST_F(AzureCliTest, ReadsTheRecordedAnswer) {
  FakeHttp http;
  FakeRunner runner([](const Command&) { return recorded("05_get_access_token_vault"); });
  auto t = newAzureCliCredential(optionsWith({}, http, runner))
               ->getToken(Context::background(), {"https://vault.azure.net/.default", "", ""});
  ASSERT_TRUE(t.ok()) << t.error().message();
  EXPECT_EQ(t->token.substr(0, 20), "eyJ0eXAiOiAiSldUIiwg");
  EXPECT_EQ(t->expiresOn, std::chrono::system_clock::time_point(std::chrono::seconds(1797410447)));
  ASSERT_EQ(runner.commands().size(), 1u);
  EXPECT_EQ(runner.commands()[0].args,
            (std::vector<std::string>{"account", "get-access-token", "--output", "json",
                                      "--resource", "https://vault.azure.net"}));
}

TEST_F(AzureCliTest, NotSignedInIsUnavailable) {
  FakeHttp http;
  FakeRunner runner([](const Command&) { return recorded("01_get_access_token_not_logged_in"); });
  auto t = newAzureCliCredential(optionsWith({}, http, runner))
               ->getToken(Context::background(), {"https://management.azure.com/.default", "", ""});
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().kind(), ErrorKind::kUnavailable);
  EXPECT_EQ(t.error().message(), "AzureCLICredential: the Azure CLI is not signed in; run 'az login'");
}

TEST_F(AzureCliTest, TenantGoesOnTheCommandLine) {
  FakeHttp http;
  FakeRunner runner([](const Command&) { return recorded("06_get_access_token_arm_scope"); });
  ASSERT_TRUE(newAzureCliCredential(optionsWith({}, http, runner))
                  ->getToken(Context::background(), {"https://management.azure.com/.default", "tenant-b", ""})
                  .ok());
  EXPECT_EQ(runner.commands()[0].args,
            (std::vector<std::string>{"account", "get-access-token", "--output", "json", "--resource",
                                      "https://management.azure.com", "--tenant", "tenant-b"}));
}

TEST(ParseAzureCliToken, PrefersUnixExpiryAndNeverQuotesTheOutput) {
  auto t = parseAzureCliToken(
      R"({"accessToken":"tok","expiresOn":"2000-01-01 00:00:00.000000","expires_on":1797410447})");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->expiresOn, std::chrono::system_clock::time_point(std::chrono::seconds(1797410447)));

  // Some older Cloud Shell images print RFC 3339.
  t = parseAzureCliToken(R"({"accessToken":"tok","expiresOn":"2026-12-16T08:40:47.123456+00:00"})");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->expiresOn, std::chrono::system_clock::time_point(std::chrono::seconds(1797410447)));

  for (const char* bad : {R"({"accessToken":"secret-tok"})", R"({"accessToken":"secret-tok","expiresOn":"soon"})",
                          R"({"expiresOn":"2026-12-16 08:40:47.000000"})", R"({"accessToken":"secret-tok",)", ""}) {
    auto r = parseAzureCliToken(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().message().find("secret-tok"), std::string::npos);
  }
}

}  // namespace
}  // namespace cfg
