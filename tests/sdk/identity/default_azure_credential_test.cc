#include "identity/default_azure_credential.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "identity/fakes.h"
#include "identity/token_http.h"
#include "url/url_text.h"

namespace cfg {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Env = std::map<std::string, std::string>;

const TokenRequest kArm{"https://management.azure.com/.default", "", ""};
const TokenRequest kVault{"https://vault.azure.net/.default", "", ""};

Result<Response> unreachable(const Request& r) {
  return Error(r.method + " " + urlWithoutQuery(r.url) + ": Couldn't connect to server");
}

ProcessResult azToken(const std::string& token) {
  return printed("{\"accessToken\":\"" + token + "\",\"expires_on\":1893459600}");
}

// The source names in a report, in order.
std::vector<std::string> attempted(const std::string& report) {
  std::vector<std::string> names;
  size_t pos = 0;
  while ((pos = report.find("\n\t", pos)) != std::string::npos) {
    pos += 2;
    if (report[pos] == '\t') continue;  // a source's inner line
    names.push_back(report.substr(pos, report.find(':', pos) - pos));
  }
  return names;
}

TEST(DefaultAzureCredential, TokenCredentialsSelectsSources) {
  const std::vector<std::string> all(kDefaultChainSources.begin(), kDefaultChainSources.end());
  struct Case {
    std::optional<std::string> value;
    std::vector<std::string> sources;
  } cases[] = {
      {std::nullopt, all},
      {"dev", {"AzureCLICredential", "AzureDeveloperCLICredential", "AzurePowerShellCredential"}},
      {"prod",
       {"EnvironmentCredential", "WorkloadIdentityCredential", "ManagedIdentityCredential"}},
      {"azureclicredential", {"AzureCLICredential"}},
      {"MANAGEDIDENTITYCREDENTIAL", {"ManagedIdentityCredential"}},
      {"environmentCredential", {"EnvironmentCredential"}},
      {"WorkloadIdentityCredential", {"WorkloadIdentityCredential"}},
      {"AzureDeveloperCliCredential", {"AzureDeveloperCLICredential"}},
      {"azurepowershellcredential", {"AzurePowerShellCredential"}},
  };
  for (const Case& c : cases) {
    FakeHttp http(unreachable);
    FakeRunner runner;
    Env env;
    if (c.value) env["AZURE_TOKEN_CREDENTIALS"] = *c.value;
    auto cred = newDefaultAzureCredential(optionsWith(env, http, runner));
    ASSERT_TRUE(cred.ok()) << c.value.value_or("(unset)") << ": " << cred.error().message();
    Result<AccessToken> t = (*cred)->getToken(Context::background(), kArm);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(attempted(t.error().message()), c.sources) << c.value.value_or("(unset)");
  }
}

TEST(DefaultAzureCredential, OtherTokenCredentialsValuesFailConstruction) {
  for (const char* value :
       {"Dev", "", "PROD", " dev", "AzureCLICredential ", "AzureCLI",
        "EnvironmentCredential;AzureCLICredential", "VisualStudioCodeCredential"}) {
    FakeHttp http;
    FakeRunner runner;
    auto cred =
        newDefaultAzureCredential(optionsWith({{"AZURE_TOKEN_CREDENTIALS", value}}, http, runner));
    ASSERT_FALSE(cred.ok()) << value;
    EXPECT_EQ(cred.error().message(),
              "invalid AZURE_TOKEN_CREDENTIALS value \"" + std::string(value) +
                  "\". Valid values are \"dev\", \"prod\", or the name of any credential type in "
                  "the default chain. See https://github.com/cfgpull/cfgpull#authentication "
                  "for more information");
  }
}

TEST(DefaultAzureCredential, ReportHasOneLinePerSourceAndIndentsInnerLines) {
  FakeHttp http([](const Request& r) {
    if (!hasHeader(r, "Metadata")) return answer(400, "{}");  // the probe
    return answer(400, R"({"error":"invalid_request","error_description":"Identity not found"})");
  });
  FakeRunner runner([](const Command& c) -> Result<ProcessResult> {
    if (c.program == "az")
      return printed("", "ERROR: Please run 'az login' to setup account.\n", 1);
    return Error(c.program + ": not found on PATH", ErrorKind::kUnavailable);
  });
  auto cred = newDefaultAzureCredential(optionsWith({}, http, runner));
  ASSERT_TRUE(cred.ok());
  Result<AccessToken> t = (*cred)->getToken(Context::background(), kArm);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(
      t.error().message(),
      "DefaultAzureCredential: failed to acquire a token.\n"
      "Attempted credentials:\n"
      "\tEnvironmentCredential: missing environment variable AZURE_TENANT_ID\n"
      "\tWorkloadIdentityCredential: missing environment variable AZURE_FEDERATED_TOKEN_FILE\n"
      "\tManagedIdentityCredential: no system-assigned identity is available\n"
      "\t\tauthentication failed\n"
      "\t\tGET http://169.254.169.254/metadata/identity/oauth2/token\n"
      "\t\tRESPONSE 400: 400 Bad Request\n"
      "\t\tinvalid_request: Identity not found\n"
      "\tAzureCLICredential: the Azure CLI is not signed in; run 'az login'\n"
      "\tAzureDeveloperCLICredential: Azure Developer CLI not found on PATH\n"
      "\tAzurePowerShellCredential: Azure PowerShell not found on PATH");
  EXPECT_EQ(t.error().kind(), ErrorKind::kUnavailable);
}

TEST(DefaultAzureCredential, AFailureThatIsNotUnavailableEndsTheAttempt) {
  FakeHttp http([](const Request&) {
    return answer(
        401,
        R"({"error":"invalid_client","error_description":"AADSTS7000215: Invalid client secret provided."})");
  });
  FakeRunner runner([](const Command&) { return azToken("cli-token"); });
  Env env = {{"AZURE_TENANT_ID", "t"}, {"AZURE_CLIENT_ID", "c"}, {"AZURE_CLIENT_SECRET", "wrong"}};
  auto cred = newDefaultAzureCredential(optionsWith(env, http, runner));
  Result<AccessToken> t = (*cred)->getToken(Context::background(), kArm);
  ASSERT_FALSE(t.ok());
  EXPECT_NE(t.error().kind(), ErrorKind::kUnavailable);
  EXPECT_EQ(attempted(t.error().message()), std::vector<std::string>{"EnvironmentCredential"});
  EXPECT_NE(t.error().message().find("\t\tinvalid_client: AADSTS7000215"), std::string::npos);
  EXPECT_TRUE(runner.commands().empty());
  // Nothing is remembered: the next request tries again from the start.
  ASSERT_FALSE((*cred)->getToken(Context::background(), kArm).ok());
  EXPECT_EQ(http.count(), 2u);
}

TEST(DefaultAzureCredential, TheFirstSourceToServeServesEveryLaterRequest) {
  FakeHttp http(unreachable);
  std::atomic<int> runs{0};
  FakeRunner runner([&](const Command& c) {
    ++runs;
    return azToken("cli-token-for-" + c.args.back());
  });
  auto cred = newDefaultAzureCredential(optionsWith({}, http, runner));
  ASSERT_EQ((*cred)->getToken(Context::background(), kArm)->token,
            "cli-token-for-https://management.azure.com");
  size_t probes = http.count();
  EXPECT_EQ(probes, 1u);  // IMDS, once

  ASSERT_EQ((*cred)->getToken(Context::background(), kVault)->token,
            "cli-token-for-https://vault.azure.net");
  EXPECT_EQ(http.count(), probes);  // no source before the CLI was asked again
  // Cached per scope.
  EXPECT_EQ((*cred)->getToken(Context::background(), kArm)->token,
            "cli-token-for-https://management.azure.com");
  EXPECT_EQ((*cred)->getToken(Context::background(), kVault)->token,
            "cli-token-for-https://vault.azure.net");
  EXPECT_EQ(runs.load(), 2);
}

// A chain in which only the Azure CLI answers, with "cli-token-<run>";
// a token that cannot be had reads "error: ...".
// The chain asks az for the Key Vault token beside the first Resource
// Manager one, on a thread of its own: `runs` counts the other requests.
struct CliOnlyChain {
  FakeHttp http{unreachable};
  std::atomic<int> runs{0};
  FakeRunner runner{[this](const Command& c) {
    for (const std::string& a : c.args) {
      if (a.find("vault.azure.net") != std::string::npos) return azToken("vault-token");
    }
    return azToken("cli-token-" + std::to_string(++runs));
  }};
  std::shared_ptr<TokenCredential> cred = *newDefaultAzureCredential(optionsWith({}, http, runner));

  std::string token(const TokenRequest& req) {
    Result<AccessToken> t = cred->getToken(Context::background(), req);
    return t.ok() ? t->token : "error: " + t.error().message();
  }
};

TEST(DefaultAzureCredential, ARefusedTokenIsNotHandedOutAgain) {
  CliOnlyChain chain;
  ASSERT_EQ(chain.token(kArm), "cli-token-1");
  chain.cred->forgetToken(kArm, "cli-token-1");
  EXPECT_EQ(chain.token(kArm), "cli-token-2");
  EXPECT_EQ(chain.token(kArm), "cli-token-2");
  EXPECT_EQ(chain.runs, 2);
}

TEST(DefaultAzureCredential, TenThreadsAtOnceCostOneToolRun) {
  FakeHttp http(unreachable);
  std::atomic<int> runs{0};
  FakeRunner runner([&](const Command&) {
    ++runs;
    std::this_thread::sleep_for(100ms);
    return azToken("cli-token");
  });
  auto cred =
      newDefaultAzureCredential(optionsWith({{"AZURE_TOKEN_CREDENTIALS", "dev"}}, http, runner));
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::future<Result<AccessToken>>> results;
  for (int i = 0; i < 10; ++i) {
    results.push_back(std::async(std::launch::async, [&] {
      start.wait();
      return (*cred)->getToken(Context::background(), kVault);
    }));
  }
  go.set_value();
  for (auto& f : results) {
    Result<AccessToken> r = f.get();
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->token, "cli-token");
  }
  EXPECT_EQ(runs.load(), 1);
}

TEST(DefaultAzureCredential, ContextEndGivesExactlyTheContextsReason) {
  auto [ctx, cancel] = withCancel(Context::background());
  FakeHttp http(unreachable);
  FakeRunner runner([&, c = cancel](const Command&) -> Result<ProcessResult> {
    c();
    return canceledError();
  });
  auto cred = newDefaultAzureCredential(optionsWith({}, http, runner));
  Result<AccessToken> t = (*cred)->getToken(ctx, kArm);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message(), "context canceled");
  // The chain stopped there: only the Azure CLI ran, for the Resource
  // Manager token and perhaps its Key Vault token beside it.
  for (const Command& c : runner.commands()) EXPECT_EQ(c.program, "az");
}

TEST(DefaultAzureCredential, ManagedIdentityAloneIsNotProbed) {
  FakeHttp http([](const Request&) {
    return answer(200, R"({"access_token":"mi-token","expires_on":"1893459600"})");
  });
  FakeRunner runner;
  auto cred = newDefaultAzureCredential(
      optionsWith({{"AZURE_TOKEN_CREDENTIALS", "ManagedIdentityCredential"}}, http, runner));
  ASSERT_TRUE((*cred)->getToken(Context::background(), kArm).ok());
  ASSERT_EQ(http.count(), 1u);
  EXPECT_FALSE(http.requests()[0].timeout.has_value());
  EXPECT_TRUE(hasHeader(http.requests()[0], "Metadata"));
}

}  // namespace
}  // namespace cfg
