// Behaviour the three developer-tool sources share, checked on each.
#include "identity/developer_tool.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/base64.h"
#include "identity/developer_tools.h"
#include "identity/fakes.h"

namespace cfg {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Env = std::map<std::string, std::string>;

const std::string kVault = "https://vault.azure.net/.default";

template <const DeveloperTool& row>
std::shared_ptr<TokenCredential> make(const SourceSetup& s) {
  return newDeveloperToolCredential(row, s);
}

// The names are spelt out: they are what the chain's report shows.
struct Tool {
  const char* name;
  std::shared_ptr<TokenCredential> (*make)(const SourceSetup&);
  const char* program;
  const char* displayName;
};
const Tool kTools[] = {
    {"AzureCLICredential", make<kAzureCliTool>, "az", "Azure CLI"},
    {"AzureDeveloperCLICredential", make<kAzureDeveloperCliTool>, "azd", "Azure Developer CLI"},
    {"AzurePowerShellCredential", make<kAzurePowerShellTool>, "pwsh", "Azure PowerShell"},
};

// Everything the command line receives, joined.
std::string commandText(const Command& c) {
  std::string s = c.program;
  for (const std::string& a : c.args) s += "\x1f" + a;
  return s;
}

TEST(DeveloperTools, OutsideInputThatCouldBeReadAsSyntaxNeverReachesACommandLine) {
  // Scopes and tenants come from a vault's challenge: outside input.
  const char* badScopes[] = {"https://vault.azure.net/.default extra",
                             "https://v'; rm -rf ~; '",
                             "https://v\"x",
                             "https://v;x",
                             "-https://v",
                             "--help",
                             "https://v$(id)",
                             "https://v\nx",
                             "https://v`id`",
                             ""};
  const char* badTenants[] = {"tenant a", "t'x", "t\"x", "t;x", "-t", "--help", "t$(id)", "t/x"};
  for (const Tool& tool : kTools) {
    for (const char* scope : badScopes) {
      FakeHttp http;
      FakeRunner runner;
      auto t = tool.make(optionsWith({}, http, runner))
                   ->getToken(Context::background(), {scope, "", ""});
      ASSERT_FALSE(t.ok()) << tool.name << " " << scope;
      EXPECT_EQ(t.error().kind(), ErrorKind::kUnavailable);
      EXPECT_TRUE(runner.commands().empty()) << tool.name << " ran with scope " << scope;
    }
    for (const char* tenant : badTenants) {
      for (bool fromEnvironment : {false, true}) {
        FakeHttp http;
        FakeRunner runner;
        Env env = {{"AZURE_ADDITIONALLY_ALLOWED_TENANTS", "*"}};
        TokenRequest req{"https://vault.azure.net/.default", "", ""};
        if (fromEnvironment) {
          env["AZURE_TENANT_ID"] = tenant;
        } else {
          req.tenantId = tenant;
        }
        auto t = tool.make(optionsWith(env, http, runner))->getToken(Context::background(), req);
        ASSERT_FALSE(t.ok()) << tool.name << " " << tenant;
        EXPECT_EQ(t.error().kind(), ErrorKind::kUnavailable);
        EXPECT_TRUE(runner.commands().empty()) << tool.name << " ran with tenant " << tenant;
      }
    }
  }
}

TEST(DeveloperTools, RunsTheToolFromPathWithTheTimeout) {
  for (const Tool& tool : kTools) {
    FakeHttp http;
    FakeRunner runner(
        [](const Command&) -> Result<ProcessResult> { return Error("x: timed out after 7s"); });
    SourceSetup o = optionsWith({{"PATH", "/opt/tools/bin:/usr/bin"}}, http, runner);
    o.options.toolTimeout = std::chrono::milliseconds(7000);
    auto t =
        tool.make(o)->getToken(Context::background(), {"https://vault.azure.net/.default", "", ""});
    ASSERT_EQ(runner.commands().size(), 1u);
    Command c = runner.commands()[0];
    EXPECT_EQ(c.program, tool.program);
    EXPECT_EQ(c.searchPath, "/opt/tools/bin:/usr/bin");
    EXPECT_EQ(c.timeout, std::chrono::milliseconds(7000));
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().message(), std::string(tool.name) + ": x: timed out after 7s");
    EXPECT_EQ(t.error().kind(), ErrorKind::kUnavailable);
  }
}

TEST(DeveloperTools, FailuresAreUnavailableWithTheToolsOwnWords) {
  for (const Tool& tool : kTools) {
    std::string prefix = std::string(tool.name) + ": ";
    struct Case {
      const char* what;
      Result<ProcessResult> run;
      std::string message;
    } cases[] = {
        {"missing", Error("x: not found on PATH", ErrorKind::kUnavailable),
         prefix + tool.displayName + " not found on PATH"},
        {"crash", printed("", "\r\n  Traceback: boom\r\nValueError: bad  \n", 2),
         prefix + "Traceback: boom\nValueError: bad"},
        {"silent", printed("", "", 3), prefix + tool.program + " exited with status 3"},
        {"huge", printed("", std::string(5000, 'e'), 1), prefix + std::string(1000, 'e') + "..."},
        {"terminal controls",
         printed("",
                 "\x1b]0;owned\x07"
                 "ERROR: \x1b[2Jnot\tlogged in\n",
                 1),
         prefix + "\\x1b]0;owned\\aERROR: \\x1b[2Jnot\tlogged in"},
    };
    for (const Case& c : cases) {
      FakeHttp http;
      FakeRunner runner([&](const Command&) { return c.run; });
      auto t = tool.make(optionsWith({}, http, runner))
                   ->getToken(Context::background(), {"https://vault.azure.net/.default", "", ""});
      ASSERT_FALSE(t.ok()) << tool.name << " " << c.what;
      EXPECT_EQ(t.error().kind(), ErrorKind::kUnavailable);
      EXPECT_EQ(t.error().message(), c.message) << tool.name << " " << c.what;
    }
  }
}

TEST(DeveloperTools, ContextEndIsNotUnavailable) {
  for (const Tool& tool : kTools) {
    FakeHttp http;
    FakeRunner runner([](const Command&) -> Result<ProcessResult> { return canceledError(); });
    auto t = tool.make(optionsWith({}, http, runner))
                 ->getToken(Context::background(), {"https://vault.azure.net/.default", "", ""});
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().message(), "context canceled");
    EXPECT_TRUE(t.error().is(ErrorKind::kCanceled));
  }
}

TEST(DeveloperTools, TenantsFollowTheAllowedList) {
  struct Case {
    Env env;
    const char* requested;
    const char* passed;  // the tenant on the command line; "" none; nullptr refused
  } cases[] = {
      {{}, "", ""},
      {{}, "tenant-b", "tenant-b"},  // no tenant of its own, no list: any
      {{{"AZURE_TENANT_ID", "tenant-a"}}, "", "tenant-a"},
      {{{"AZURE_TENANT_ID", "tenant-a"}}, "tenant-b", nullptr},
      {{{"AZURE_TENANT_ID", "tenant-a"}, {"AZURE_ADDITIONALLY_ALLOWED_TENANTS", "tenant-b"}},
       "tenant-b",
       "tenant-b"},
      {{{"AZURE_ADDITIONALLY_ALLOWED_TENANTS", "tenant-c"}}, "tenant-b", nullptr},
  };
  for (const Tool& tool : kTools) {
    for (const Case& c : cases) {
      FakeHttp http;
      FakeRunner runner([](const Command&) { return printed("", "stop here", 1); });
      (void)tool.make(optionsWith(c.env, http, runner))
          ->getToken(Context::background(), {"https://vault.azure.net/.default", c.requested, ""});
      if (c.passed == nullptr) {
        EXPECT_TRUE(runner.commands().empty()) << tool.name << " " << c.requested;
        continue;
      }
      ASSERT_EQ(runner.commands().size(), 1u) << tool.name << " " << c.requested;
      std::string text = commandText(runner.commands()[0]);
      if (*c.passed == '\0') {
        EXPECT_EQ(text.find("tenant"), std::string::npos) << tool.name << ": " << text;
      } else {
        EXPECT_NE(text.find(c.passed), std::string::npos) << tool.name << ": " << text;
      }
    }
  }
}

TEST(DeveloperTools, ClaimsCannotBeServed) {
  for (const Tool& tool : kTools) {
    FakeHttp http;
    FakeRunner runner;
    auto t = tool.make(optionsWith({}, http, runner))
                 ->getToken(Context::background(),
                            {"https://vault.azure.net/.default", "", R"({"access_token":{}})"});
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().kind(), ErrorKind::kUnavailable);
    EXPECT_TRUE(runner.commands().empty());
  }
}

// --- The Key Vault token asked for beside the Resource Manager one ----------

const TokenRequest kArmRequest{"https://management.azure.com/.default", "", ""};
const char* const kTenantA = "aaaaaaaa-0000-0000-0000-000000000001";
const char* const kTenantB = "bbbbbbbb-0000-0000-0000-000000000002";

// An access token whose payload names `tenant` as its tid.
std::string tokenOf(const std::string& tenant, const std::string& label) {
  return base64UrlEncode(R"({"typ":"JWT"})") + "." +
         base64UrlEncode(R"({"tid":")" + tenant + R"(","label":")" + label + R"("})") + ".sig";
}

// The tool's successful answer with `token`, expiring an hour after fixedNow().
ProcessResult answerWith(const Tool& tool, const std::string& token) {
  std::string program = tool.program;
  if (program == "az") {
    return printed(R"({"accessToken":")" + token + R"(","expires_on":1893459600})");
  }
  if (program == "azd") {
    return printed(R"({"token":")" + token + R"(","expiresOn":"2030-01-01T01:00:00Z"})");
  }
  return printed(R"({"Token":")" + token +
                 R"(","ExpiresOn":1893459600})"
                 "\n");
}

bool forVault(const Command& c) {
  return commandText(c).find("vault.azure.net") != std::string::npos;
}

// Records each run and answers through `answer`, which sees the run's
// context. Thread-safe.
struct ScriptedRuns {
  std::function<Result<ProcessResult>(const Context&, const Command&)> answer;
  std::mutex mu;
  std::vector<Command> commands;

  ProcessRunner runner() {
    return [this](const Context& ctx, const Command& c) {
      {
        std::lock_guard<std::mutex> l(mu);
        commands.push_back(c);
      }
      return answer(ctx, c);
    };
  }
  std::vector<Command> seen() {
    std::lock_guard<std::mutex> l(mu);
    return commands;
  }
};

SourceSetup prefetching(const Env& env, FakeHttp& http, ScriptedRuns& runs) {
  FakeRunner unused;
  SourceSetup o = optionsWith(env, http, unused);
  o.platform.runProcess = runs.runner();
  o.options.prefetchVaultToken = true;
  return o;
}

// Waits, for a few seconds at most, until `ctx` ends; true when it did.
bool endsSoon(const Context& ctx) { return !ctx.sleepFor(10s).ok(); }

TEST(DeveloperToolPrefetch, TheVaultTokenServesOnlyItsOwnScopeAndTenant) {
  struct Case {
    const char* what;
    Env env;
    TokenRequest later;       // what the vault's challenge asks for
    std::string tokenTenant;  // the tid of the prefetched token; "" for an opaque token
    bool prefetchFails;
    bool served;  // by the prefetched token, without a third run
  } cases[] = {
      {"the challenge names the token's tenant", {}, {kVault, kTenantA, ""}, kTenantA, false, true},
      {"the tool's own tenant", {}, {kVault, "", ""}, kTenantA, false, true},
      {"another tenant", {}, {kVault, kTenantB, ""}, kTenantA, false, false},
      {"a tenant the opaque token does not show", {}, {kVault, kTenantA, ""}, "", false, false},
      {"the tenant both command lines name",
       {{"AZURE_TENANT_ID", kTenantA}},
       {kVault, kTenantA, ""},
       "",
       false,
       true},
      {"an allowed tenant beside the configured one",
       {{"AZURE_TENANT_ID", kTenantA}, {"AZURE_ADDITIONALLY_ALLOWED_TENANTS", kTenantB}},
       {kVault, kTenantB, ""},
       kTenantB,
       false,
       false},
      {"another scope",
       {},
       {"https://other.example/.default", kTenantA, ""},
       kTenantA,
       false,
       false},
      {"a failed prefetch", {}, {kVault, kTenantA, ""}, kTenantA, true, false},
  };
  for (const Tool& tool : kTools) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tool.name) + ": " + c.what);
      FakeHttp http;
      ScriptedRuns runs;
      std::atomic<int> vaultRuns{0};
      runs.answer = [&](const Context&, const Command& cmd) -> Result<ProcessResult> {
        if (!forVault(cmd) && commandText(cmd).find("other.example") == std::string::npos) {
          return answerWith(tool, "arm-token");
        }
        if (++vaultRuns == 1) {
          if (c.prefetchFails) return printed("", "token endpoint unreachable", 1);
          return answerWith(
              tool, c.tokenTenant.empty() ? "opaque-token" : tokenOf(c.tokenTenant, "early"));
        }
        return answerWith(tool, tokenOf(kTenantB, "asked"));
      };
      auto cred = tool.make(prefetching(c.env, http, runs));
      ASSERT_TRUE(cred->getToken(Context::background(), kArmRequest).ok());
      // The second child is the first vault run, even when the request
      // below does not wait for it.
      for (int i = 0; i < 10000 && vaultRuns == 0; ++i) std::this_thread::sleep_for(1ms);
      Result<AccessToken> t = cred->getToken(Context::background(), c.later);
      ASSERT_TRUE(t.ok()) << t.error().message();
      std::vector<Command> seen = runs.seen();
      ASSERT_EQ(seen.size(), c.served ? 2u : 3u);
      if (c.served) {
        EXPECT_NE(t->token, tokenOf(kTenantB, "asked"));
      } else {
        EXPECT_EQ(t->token, tokenOf(kTenantB, "asked"));
        // The third run is exactly what would have run without a prefetch.
        if (!c.later.tenantId.empty()) {
          EXPECT_NE(commandText(seen[2]).find(c.later.tenantId), std::string::npos);
        }
      }
    }
  }
}

TEST(DeveloperToolPrefetch, AnOpaqueTokenIsForTheTenantTheCliAnswerNames) {
  struct Case {
    const char* what;
    std::string token;
    const char* answered;  // the answer's "tenant"
    bool served;           // for a challenge naming tenant A
  } cases[] = {
      {"opaque, tenant A", "opaque-token", kTenantA, true},
      {"opaque, tenant B", "opaque-token", kTenantB, false},
      {"opaque, unreadable tenant", "opaque-token", "x --debug", false},
      // What the token itself says comes first.
      {"tid B, tenant A", tokenOf(kTenantB, "early"), kTenantA, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHttp http;
    ScriptedRuns runs;
    std::atomic<int> vaultRuns{0};
    runs.answer = [&](const Context&, const Command& cmd) -> Result<ProcessResult> {
      if (!forVault(cmd)) return answerWith(kTools[0], "arm-token");
      if (++vaultRuns > 1) return answerWith(kTools[0], "asked");
      return printed(R"({"accessToken":")" + c.token + R"(","expires_on":1893459600,"tenant":")" +
                     c.answered + R"("})");
    };
    auto cred = newDeveloperToolCredential(kAzureCliTool, prefetching({}, http, runs));
    ASSERT_TRUE(cred->getToken(Context::background(), kArmRequest).ok());
    Result<AccessToken> t = cred->getToken(Context::background(), {kVault, kTenantA, ""});
    ASSERT_TRUE(t.ok()) << t.error().message();
    EXPECT_EQ(t->token, c.served ? c.token : "asked");
    EXPECT_EQ(runs.seen().size(), c.served ? 2u : 3u);
  }
}

TEST(DeveloperToolPrefetch, OnlyTheFirstResourceManagerRequestForTheOwnTenantAsksBeside) {
  struct Case {
    const char* what;
    bool option;
    TokenRequest first;
    size_t runs;
  } cases[] = {
      {"without the option", false, kArmRequest, 1},
      {"for another tenant", true, {kArmRequest.scope, kTenantB, ""}, 1},
      {"with claims, which no tool takes",
       true,
       {kArmRequest.scope, "", R"({"access_token":{}})"},
       0},
      {"for the vault first", true, {kVault, "", ""}, 1},
  };
  for (const Tool& tool : kTools) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tool.name) + ": " + c.what);
      FakeHttp http;
      ScriptedRuns runs;
      runs.answer = [&](const Context&, const Command&) { return answerWith(tool, "t"); };
      SourceSetup o = prefetching({}, http, runs);
      o.options.prefetchVaultToken = c.option;
      auto cred = tool.make(o);
      (void)cred->getToken(Context::background(), c.first);
      cred.reset();  // would wait for a second child
      EXPECT_EQ(runs.seen().size(), c.runs);
    }
    // Later Resource Manager requests (a renewal) ask for nothing beside.
    FakeHttp http;
    ScriptedRuns runs;
    runs.answer = [&](const Context&, const Command&) { return answerWith(tool, "t"); };
    auto cred = tool.make(prefetching({}, http, runs));
    ASSERT_TRUE(cred->getToken(Context::background(), kArmRequest).ok());
    ASSERT_TRUE(cred->getToken(Context::background(), kArmRequest).ok());
    cred.reset();  // waits for the second child
    EXPECT_EQ(runs.seen().size(), 3u) << tool.name;
  }
}

// The second run is stopped, through its context, when the first fails, when
// the credential goes, and when the context of the first request ends.
TEST(DeveloperToolPrefetch, TheSecondRunEndsWithTheFirstsFailureTheCredentialAndTheContext) {
  enum End { kFirstFails, kCredentialGoes, kContextEnds };
  for (const Tool& tool : kTools) {
    for (End end : {kFirstFails, kCredentialGoes, kContextEnds}) {
      SCOPED_TRACE(std::string(tool.name) + " " + std::to_string(end));
      FakeHttp http;
      ScriptedRuns runs;
      std::atomic<bool> vaultStarted{false};
      std::promise<bool> vaultEnded;
      runs.answer = [&](const Context& ctx, const Command& cmd) -> Result<ProcessResult> {
        if (!forVault(cmd)) {
          if (end == kFirstFails) return printed("", "not signed in", 1);
          return answerWith(tool, "arm-token");
        }
        if (vaultStarted.exchange(true)) return answerWith(tool, "asked-again");
        vaultEnded.set_value(endsSoon(ctx));
        return *ctx.err();
      };
      auto [ctx, cancel] = withCancel(Context::background());
      auto cred = tool.make(prefetching({}, http, runs));
      Result<AccessToken> arm = cred->getToken(ctx, kArmRequest);
      EXPECT_EQ(arm.ok(), end != kFirstFails);
      std::future<bool> ended = vaultEnded.get_future();
      if (end == kCredentialGoes) cred.reset();
      if (end == kContextEnds) cancel();
      ASSERT_EQ(ended.wait_for(20s), std::future_status::ready);
      EXPECT_TRUE(ended.get()) << "the second run was not stopped";
      if (end == kContextEnds) {
        // The stopped run serves nobody: the vault's request runs the tool.
        Result<AccessToken> t = cred->getToken(Context::background(), {kVault, kTenantA, ""});
        ASSERT_TRUE(t.ok()) << t.error().message();
        EXPECT_EQ(t->token, "asked-again");
      }
      cancel();
    }
  }
}

TEST(DeveloperToolPrefetch, ARequestWaitingForTheSecondRunEndsWithItsOwnContext) {
  for (const Tool& tool : kTools) {
    FakeHttp http;
    ScriptedRuns runs;
    runs.answer = [&](const Context& ctx, const Command& cmd) -> Result<ProcessResult> {
      if (!forVault(cmd)) return answerWith(tool, "arm-token");
      (void)endsSoon(ctx);
      return *ctx.err();
    };
    auto cred = tool.make(prefetching({}, http, runs));
    ASSERT_TRUE(cred->getToken(Context::background(), kArmRequest).ok());
    auto [ctx, cancel] = withTimeout(Context::background(), 50ms);
    Result<AccessToken> t = cred->getToken(ctx, {kVault, kTenantA, ""});
    ASSERT_FALSE(t.ok()) << tool.name;
    EXPECT_EQ(t.error().message(), "context deadline exceeded");
    cancel();
  }
}

}  // namespace
}  // namespace cfg
