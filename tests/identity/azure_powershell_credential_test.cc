#include "identity/azure_powershell_credential.h"

#include <gtest/gtest.h>

#include "identity/fakes.h"

namespace cfg {
namespace {

using namespace testing;

TEST(AzurePowerShellCredential, RunsPwshNonInteractivelyWithTheResourceQuoted) {
  FakeHttp http;
  FakeRunner runner([](const Command&) {
    return printed("WARNING: something chatty\n{\"Token\":\"ps-token\",\"ExpiresOn\":1797410447}\n");
  });
  auto t = newAzurePowerShellCredential(optionsWith({}, http, runner))
               ->getToken(Context::background(), {"https://vault.azure.net/.default", "tenant-b", ""});
  ASSERT_TRUE(t.ok()) << t.error().message();
  EXPECT_EQ(t->token, "ps-token");
  EXPECT_EQ(t->expiresOn, std::chrono::system_clock::time_point(std::chrono::seconds(1797410447)));
  Command c = runner.commands()[0];
  EXPECT_EQ(c.program, "pwsh");
  ASSERT_EQ(c.args.size(), 4u);
  EXPECT_EQ(c.args[0], "-NoProfile");
  EXPECT_EQ(c.args[1], "-NonInteractive");
  EXPECT_EQ(c.args[2], "-Command");
  EXPECT_EQ(c.args[3], powerShellTokenScript("https://vault.azure.net", "tenant-b"));
}

TEST(AzurePowerShellCredential, ScriptNamesTenantOnlyWhenAsked) {
  std::string with = powerShellTokenScript("https://vault.azure.net", "tenant-b");
  std::string without = powerShellTokenScript("https://vault.azure.net", "");
  EXPECT_NE(with.find("ResourceUrl = 'https://vault.azure.net'"), std::string::npos);
  EXPECT_NE(with.find("$params['TenantId'] = 'tenant-b'"), std::string::npos);
  EXPECT_EQ(without.find("TenantId"), std::string::npos);
  EXPECT_NE(without.find("Get-AzAccessToken @params"), std::string::npos);
}

TEST(AzurePowerShellCredential, ReportsWhatPowerShellSaid) {
  struct Case {
    ProcessResult run;
    const char* message;
  } cases[] = {
      {printed("NoAzAccountModule\n"),
       "AzurePowerShellCredential: the Az.Accounts module (2.2.0 or later) is not installed"},
      {printed("", "Get-AzAccessToken: Run Connect-AzAccount to login.\n", 1),
       "AzurePowerShellCredential: Azure PowerShell is not signed in; run Connect-AzAccount"},
      {printed("{\"Token\":\"ps-token\"}\n"),
       "AzurePowerShellCredential: unexpected output from pwsh: no readable ExpiresOn"},
      {printed("nothing useful\n"),
       "AzurePowerShellCredential: unexpected output from pwsh: no JSON object with a Token"},
  };
  for (const Case& c : cases) {
    FakeHttp http;
    FakeRunner runner([&](const Command&) { return c.run; });
    auto t = newAzurePowerShellCredential(optionsWith({}, http, runner))
                 ->getToken(Context::background(), {"https://vault.azure.net/.default", "", ""});
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().message(), c.message);
    EXPECT_EQ(t.error().kind(), ErrorKind::kUnavailable);
    EXPECT_EQ(t.error().message().find("ps-token"), std::string::npos);
  }
}

}  // namespace
}  // namespace cfg
