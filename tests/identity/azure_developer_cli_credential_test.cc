#include "identity/azure_developer_cli_credential.h"

#include <gtest/gtest.h>

#include "identity/fakes.h"

namespace cfg {
namespace {

using namespace testing;

TEST(AzureDeveloperCliCredential, AsksForTheScopeAndReadsTheAnswer) {
  FakeHttp http;
  FakeRunner runner([](const Command&) {
    return printed(R"({"token":"azd-token","expiresOn":"2026-12-16T08:40:47Z"})");
  });
  auto t = newAzureDeveloperCliCredential(optionsWith({}, http, runner))
               ->getToken(Context::background(), {"https://vault.azure.net/.default", "tenant-b", ""});
  ASSERT_TRUE(t.ok()) << t.error().message();
  EXPECT_EQ(t->token, "azd-token");
  EXPECT_EQ(t->expiresOn, std::chrono::system_clock::time_point(std::chrono::seconds(1797410447)));
  EXPECT_EQ(runner.commands()[0].args,
            (std::vector<std::string>{"auth", "token", "--output", "json", "--scope",
                                      "https://vault.azure.net/.default", "--tenant-id", "tenant-b"}));
}

TEST(AzureDeveloperCliCredential, ReportsWhatAzdSaid) {
  struct Case {
    ProcessResult run;
    const char* message;
  } cases[] = {
      {printed("", R"({"type":"consoleMessage","timestamp":"2025-01-01T00:00:00Z","data":{"message":"\nERROR: fetching token: not logged in, run `azd auth login` to login\n"}})", 1),
       "AzureDeveloperCLICredential: the Azure Developer CLI is not signed in; run 'azd auth login'"},
      {printed("", R"({"type":"consoleMessage","data":{"message":"\nERROR: fetching token: AADSTS70043: expired\n"}})", 1),
       "AzureDeveloperCLICredential: ERROR: fetching token: AADSTS70043: expired"},
      {printed(R"({"token":"azd-token","expiresOn":"tomorrow"})"),
       "AzureDeveloperCLICredential: unexpected output from azd: expiresOn is not an RFC 3339 time"},
  };
  for (const Case& c : cases) {
    FakeHttp http;
    FakeRunner runner([&](const Command&) { return c.run; });
    auto t = newAzureDeveloperCliCredential(optionsWith({}, http, runner))
                 ->getToken(Context::background(), {"https://vault.azure.net/.default", "", ""});
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().message(), c.message);
    EXPECT_EQ(t.error().kind(), ErrorKind::kUnavailable);
  }
}

}  // namespace
}  // namespace cfg
