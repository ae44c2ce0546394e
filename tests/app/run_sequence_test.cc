#include "app/run_sequence.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <mutex>
#include <thread>

#include "arm/fake_cloud.h"

namespace cfg {
namespace {

using namespace std::chrono_literals;
using testing::answer;

const std::string kRef = "@Microsoft.KeyVault(SecretUri=https://kv.vault.azure.net/secrets/s/)";

// The run sequence with every outside piece replaced: a scripted
// Resource Manager, a credential that always signs, a resolver and a
// writer that record what they were given.
struct RunHarness {
  testing::ScriptedTransport arm;
  std::mutex mu;
  std::string err;
  int errWrites = 0;
  int resolveCalls = 0;
  std::vector<std::string> written;
  RunDeps deps;

  RunHarness() {
    deps.detectSubscription = [] { return Result<std::string>(std::string("sub")); };
    deps.newCredential = [] {
      return Result<std::shared_ptr<TokenCredential>>(
          std::make_shared<testing::CountingCredential>());
    };
    deps.transport = arm.transport();
    deps.resolveSecrets = [this](const Context&, const std::shared_ptr<TokenCredential>&,
                                 SettingList& records) {
      ++resolveCalls;
      for (setting& s : records)
        if (s.secret) s.value = "resolved";
    };
    deps.writeEnv = [this](const std::string& path, const SettingList& records, bool) -> Status {
      written.push_back(path);
      for (const setting& s : records) written.push_back(s.name + "=" + s.value);
      return {};
    };
    deps.writeErr = [this](std::string_view text) {
      std::lock_guard<std::mutex> lock(mu);
      err += text;
      ++errWrites;
    };
  }

  void settings(std::string body) {
    arm.answer = [body](const Request&) { return answer(200, body); };
  }
  int run(RunArgs args = {"app", "rg", ".env", false}) { return runSequence(args, deps); }
};

struct RunFixture : ::testing::Test, RunHarness {};

TEST_F(RunFixture, RecordsInByteOrderWithCountsAndOneWritePerLine) {
  settings(R"({"properties": {"b": "1", "A_B": null, "a": ")" + kRef + R"(", "AB": "x"}})");
  EXPECT_EQ(run({"app", "rg", "out/x.env", false}), 0);
  EXPECT_EQ(err, "  AB\n  A_B\n  b\n\nWrote 4 settings (3 config, 1 secrets) to out/x.env\n");
  EXPECT_EQ(errWrites, 4);
  EXPECT_EQ(resolveCalls, 1);
  EXPECT_EQ(written, (std::vector<std::string>{"out/x.env", "AB=x", "A_B=", "a=resolved", "b=1"}));
}

TEST_F(RunFixture, NamesNoLineCanCarryAreSkippedAndOthersShownSafely) {
  // A skipped reference is not resolved: with no other reference, nothing is.
  settings(R"({"properties": {"A\nINJECTED": "evil", "": "e", "K=V": "x", "R\rS": ")" + kRef +
           R"(", "N\u0000UL": "z", "OK": "1", "\u001b[2JESC": "2"}})");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(err,
            "  \"\" (skipped: the name cannot be written to a dotenv file)\n"
            "  \"\\x1b[2JESC\"\n"
            "  \"A\\nINJECTED\" (skipped: the name cannot be written to a dotenv file)\n"
            "  \"K=V\" (skipped: the name cannot be written to a dotenv file)\n"
            "  \"N\\x00UL\" (skipped: the name cannot be written to a dotenv file)\n"
            "  OK\n"
            "  \"R\\rS\" (skipped: the name cannot be written to a dotenv file)\n"
            "\nWrote 2 settings (2 config, 0 secrets) to .env\n");
  EXPECT_EQ(resolveCalls, 0);
  EXPECT_EQ(written, (std::vector<std::string>{".env", "\x1b[2JESC=2", "OK=1"}));
}

TEST_F(RunFixture, NoReferenceMeansNoResolution) {
  settings(R"({"properties": {"A": "1"}})");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(resolveCalls, 0);
  EXPECT_EQ(err, "  A\n\nWrote 1 settings (1 config, 0 secrets) to .env\n");
}

TEST_F(RunFixture, EmptyMapStillWritesTheFile) {
  settings(R"({"properties": {}})");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(written, (std::vector<std::string>{".env"}));
  EXPECT_EQ(err, "\nWrote 0 settings (0 config, 0 secrets) to .env\n");
}

TEST_F(RunFixture, NoMapWritesNothing) {
  for (const char* body : {"", "null", "{}", R"({"properties": null})"}) {
    err.clear();
    settings(body);
    EXPECT_EQ(run(), 0) << body;
    EXPECT_EQ(err, "No app settings found\n") << body;
  }
  EXPECT_TRUE(written.empty());
}

TEST_F(RunFixture, EachFailureHasItsMessageAndStatusOne) {
  struct Case {
    std::function<void(RunHarness&)> setup;
    std::string message;
  } cases[] = {
      {[](RunHarness& f) {
         f.deps.detectSubscription = [] { return Result<std::string>(Error("no profile")); };
       },
       "Failed to detect subscription: no profile\n"},
      {[](RunHarness& f) {
         f.deps.newCredential = [] {
           return Result<std::shared_ptr<TokenCredential>>(Error("bad choice"));
         };
       },
       "Failed to authenticate: bad choice\n"},
      {[](RunHarness& f) {
         f.deps.detectSubscription = [] { return Result<std::string>(std::string()); };
       },
       "Failed to list app settings: parameter client.subscriptionID cannot be empty\n"},
      {[](RunHarness& f) {
         f.settings(R"({"properties": {"A": 1}})");
       },
       ""},  // checked by prefix below
      {[](RunHarness& f) {
         f.settings(R"({"properties": {"A": "1"}})");
         f.deps.writeEnv = [](const std::string&, const SettingList&, bool) -> Status {
           return Error("creating temp file: no such directory");
         };
       },
       "  A\nFailed to write .env: creating temp file: no such directory\n"},
  };
  for (Case& c : cases) {
    RunHarness f;
    f.settings(R"({"properties": {}})");
    c.setup(f);
    EXPECT_EQ(f.run(), 1);
    if (c.message.empty()) {
      EXPECT_EQ(f.err.rfind("Failed to list app settings: cannot decode", 0), 0u) << f.err;
    } else {
      EXPECT_EQ(f.err, c.message);
    }
  }
}

TEST_F(RunFixture, EmptySubscriptionSendsNothing) {
  deps.detectSubscription = [] { return Result<std::string>(std::string()); };
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(arm.sent.empty());
}

// A Resource Manager that never answers, until the context ends.
Transport hangingTransport() {
  return [](const Context& ctx, const Request&) -> Result<Response> {
    ctx.wait();
    return *ctx.err();
  };
}

TEST_F(RunFixture, DeadlineDuringListing) {
  deps.transport = hangingTransport();
  deps.deadline = 50ms;
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(err, "Failed to list app settings: context deadline exceeded\n");
}

TEST_F(RunFixture, InterruptDuringListing) {
  deps.transport = [](const Context& ctx, const Request&) -> Result<Response> {
    raise(SIGINT);
    ctx.wait();
    return *ctx.err();
  };
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(err, "Failed to list app settings: context canceled\n");
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(RunFixture, InterruptDuringResolutionStillWritesTheFile) {
  settings(R"({"properties": {"S": ")" + kRef + R"("}})");
  deps.resolveSecrets = [this](const Context& ctx, const std::shared_ptr<TokenCredential>&,
                               SettingList& records) {
    raise(SIGINT);
    raise(SIGINT);  // a second interrupt changes nothing
    ctx.wait();
    records[0].errMsg = ctx.err()->message();
    deps.writeErr("  S (secret: error)\n");
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(err, "  S (secret: error)\n\nWrote 1 settings (0 config, 1 secrets) to .env\n");
  EXPECT_EQ(written, (std::vector<std::string>{".env", "S=" + kRef}));
}

}  // namespace
}  // namespace cfg

namespace cfg {
namespace {

// --strict refuses to write when any reference failed; --verbose closes
// with a count of the failures. Without failures neither changes a byte.
TEST_F(RunFixture, StrictAndVerboseWithFailedReferences) {
  const std::string plainRun =
      "  A\n\nWrote 3 settings (1 config, 2 secrets) to .env\n";
  struct Case {
    bool verbose, strict;
    int failures;
    int status;
    std::string err;
    bool writes;
  } cases[] = {
      {false, true, 0, 0, plainRun, true},
      {true, false, 0, 0, plainRun, true},
      {false, false, 1, 0, plainRun, true},
      {true, false, 2, 0,
       plainRun + "2 of 2 Key Vault references were not resolved and kept the reference text\n",
       true},
      {false, true, 1, 1,
       "  A\nFailed to resolve 1 of 2 Key Vault references; nothing was written to .env\n", false},
      {true, true, 2, 1,
       "  A\nFailed to resolve 2 of 2 Key Vault references; nothing was written to .env\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.verbose) + std::to_string(c.strict) + std::to_string(c.failures));
    err.clear();
    written.clear();
    settings(R"({"properties": {"A": "1", "S1": ")" + kRef + R"(", "S2": ")" + kRef + R"("}})");
    deps.resolveSecrets = [&c](const Context&, const std::shared_ptr<TokenCredential>&,
                               SettingList& records) {
      int failed = 0;
      for (setting& s : records) {
        if (!s.secret) continue;
        if (failed++ < c.failures) {
          s.errMsg = "getting secret s: context canceled";
        } else {
          s.value = "resolved";
        }
      }
    };
    RunArgs args{"app", "rg", ".env", false};
    args.verbose = c.verbose;
    args.strict = c.strict;
    EXPECT_EQ(runSequence(args, deps), c.status);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(!written.empty(), c.writes);
  }
}

}  // namespace
}  // namespace cfg
