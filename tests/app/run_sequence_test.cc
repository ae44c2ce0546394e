#include "app/run_sequence.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "arm/fake_cloud.h"
#include "cli/command_line.h"
#include "cli/output_formats.h"
#include "envfile/output_format.h"
#include "fakes/system.h"

namespace cfg {
namespace {

using namespace std::chrono_literals;
using testing::answer;

const std::string kRef = "@Microsoft.KeyVault(SecretUri=https://kv.vault.azure.net/secrets/s/)";

// The command line of a run of app "app" in "rg" to `out`.
CommandLine withOut(std::string out) {
  CommandLine cl;
  cl.app = "app";
  cl.rg = "rg";
  cl.o = std::move(out);
  return cl;
}

// The run sequence with every outside piece replaced: a scripted
// Resource Manager, a credential that always signs, a resolver and a
// writer that record what they were given.
struct RunHarness {
  testing::ScriptedTransport arm;
  std::mutex mu;
  std::string err;
  int errWrites = 0;
  int resolveCalls = 0;
  SettingList resolving;             // the records as resolution got them, last call
  std::vector<std::string> files;    // path, content: what writeFile was given, per call
  std::vector<std::string> printed;  // what writeStdout was given, per call
  System sys = testing::fakeSystem(arm.transport());
  RunDeps deps;

  RunHarness() {
    deps.detectSubscription = [](const System&, const std::string&) {
      return Result<std::string>(std::string("sub"));
    };
    deps.newCredential = [](const System&) {
      return Result<std::shared_ptr<TokenCredential>>(
          std::make_shared<testing::CountingCredential>());
    };
    deps.resolveSecrets = [this](const Context&, const System&,
                                 const std::shared_ptr<TokenCredential>&, SettingList& records,
                                 const RecordLineWriter&) {
      ++resolveCalls;
      resolving = records;
      for (Setting& s : records)
        if (s.secret) s.value = "resolved";
    };
    deps.writeFile = [this](const System&, const std::string& path,
                            std::string_view content) -> Status {
      files.push_back(path);
      files.emplace_back(content);
      return {};
    };
    deps.writeStdout = [this](std::string_view content) -> Status {
      printed.emplace_back(content);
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
  int run(CommandLine args = withOut(".env")) { return runSequence(args, sys, deps); }

  // Answers the settings and connection-strings listings, of the app or of
  // any slot, and records their URLs.
  std::vector<std::string> listed;
  void listings(std::string settingsBody, std::string connectionsBody) {
    arm.answer = [=, this](const Request& req) {
      listed.push_back(req.url.substr(req.url.find("/sites/")));
      bool cs = req.url.find("/config/connectionstrings/") != std::string::npos;
      return answer(200, cs ? connectionsBody : settingsBody);
    };
  }
};

struct RunFixture : ::testing::Test, RunHarness {};

TEST_F(RunFixture, RecordsInByteOrderWithCountsAndOneWritePerLine) {
  settings(R"({"properties": {"b": "1", "A_B": null, "a": ")" + kRef + R"(", "AB": "x"}})");
  EXPECT_EQ(run(withOut("out/x.env")), 0);
  EXPECT_EQ(err, "  AB\n  A_B\n  b\n\nWrote 4 settings (3 config, 1 secrets) to out/x.env\n");
  EXPECT_EQ(errWrites, 4);
  EXPECT_EQ(resolveCalls, 1);
  EXPECT_EQ(files, (std::vector<std::string>{"out/x.env", "AB=x\nA_B=\na=resolved\nb=1\n"}));
}

TEST_F(RunFixture, NamesBeyondAsciiComeAfterLowerCase) {
  // Compared as signed char, the bytes from 0x80 on would sort first.
  settings(R"({"properties": {"\u00e9t\u00e9": "1", "z": "2", "\u00c9T\u00c9": "3"}})");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(files,
            (std::vector<std::string>{".env", "z=2\n\xC3\x89T\xC3\x89=3\n\xC3\xA9t\xC3\xA9=1\n"}));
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
  EXPECT_EQ(files, (std::vector<std::string>{".env", "\x1b[2JESC=2\nOK=1\n"}));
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
  EXPECT_EQ(files, (std::vector<std::string>{".env", "\n"}));
  EXPECT_EQ(err, "\nWrote 0 settings (0 config, 0 secrets) to .env\n");
}

TEST_F(RunFixture, NoMapWritesNothing) {
  for (const char* body : {"", "null", "{}", R"({"properties": null})"}) {
    err.clear();
    settings(body);
    EXPECT_EQ(run(), 0) << body;
    EXPECT_EQ(err, "No app settings found\n") << body;
  }
  EXPECT_TRUE(files.empty());
}

TEST_F(RunFixture, EachFailureHasItsMessageAndStatusOne) {
  struct Case {
    std::function<void(RunHarness&)> setup;
    std::string message;
  } cases[] = {
      {[](RunHarness& f) {
         f.deps.detectSubscription = [](const System&, const std::string&) {
           return Result<std::string>(Error("no profile"));
         };
       },
       "Failed to detect subscription: no profile\n"},
      {[](RunHarness& f) {
         f.deps.newCredential = [](const System&) {
           return Result<std::shared_ptr<TokenCredential>>(Error("bad choice"));
         };
       },
       "Failed to authenticate: bad choice\n"},
      {[](RunHarness& f) {
         f.deps.detectSubscription = [](const System&, const std::string&) {
           return Result<std::string>(std::string());
         };
       },
       "Failed to list app settings: parameter client.subscriptionID cannot be empty\n"},
      {[](RunHarness& f) { f.settings(R"({"properties": {"A": 1}})"); },
       ""},  // checked by prefix below
      {[](RunHarness& f) {
         f.settings(R"({"properties": {"A": "1"}})");
         f.deps.writeFile = [](const System&, const std::string&, std::string_view) -> Status {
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
  deps.detectSubscription = [](const System&, const std::string&) {
    return Result<std::string>(std::string());
  };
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
  sys.transport = hangingTransport();
  deps.deadline = 50ms;
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(err, "Failed to list app settings: context deadline exceeded\n");
}

TEST_F(RunFixture, InterruptDuringListing) {
  sys.transport = [](const Context& ctx, const Request&) -> Result<Response> {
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
  deps.resolveSecrets = [this](const Context& ctx, const System&,
                               const std::shared_ptr<TokenCredential>&, SettingList& records,
                               const RecordLineWriter&) {
    raise(SIGINT);
    raise(SIGINT);  // a second interrupt changes nothing
    ctx.wait();
    records[0].errMsg = ctx.err()->message();
    deps.writeErr("  S (secret: error)\n");
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(err, "  S (secret: error)\n\nWrote 1 settings (0 config, 1 secrets) to .env\n");
  EXPECT_EQ(files, (std::vector<std::string>{".env", "S=" + kRef + "\n"}));
}

CommandLine withFlags(std::string out, std::string slot, bool connectionStrings,
                      std::string format = "dotenv", bool raw = false) {
  CommandLine cl = withOut(std::move(out));
  cl.slot = std::move(slot);
  cl.connectionStrings = connectionStrings;
  cl.format = std::move(format);
  cl.raw = raw;
  return cl;
}

TEST_F(RunFixture, SlotListingsAndConnectionStringsSortedWithTheSettings) {
  listings(R"({"properties": {"b": "1", "SQLCONNSTR_db": "setting wins"}})",
           R"({"properties": {"db": {"value": "lost", "type": "SQLServer"},
                              "Cache": {"value": ")" +
               kRef + R"(", "type": "redisCache"},
                              "x": {"value": "v", "type": "Custom"}}})");
  EXPECT_EQ(run(withFlags(".env", "stag ing", true)), 0);
  EXPECT_EQ(
      listed,
      (std::vector<std::string>{
          "/sites/app/slots/stag%20ing/config/appsettings/list?api-version=2021-03-01",
          "/sites/app/slots/stag%20ing/config/connectionstrings/list?api-version=2021-03-01"}));
  EXPECT_EQ(err,
            "Skipping connection string \"db\": an app setting is named \"SQLCONNSTR_db\"\n"
            "  CUSTOMCONNSTR_x\n  SQLCONNSTR_db\n  b\n"
            "\nWrote 4 settings (3 config, 1 secrets) to .env\n");
  EXPECT_EQ(files, (std::vector<std::string>{".env",
                                             "CUSTOMCONNSTR_x=v\n"
                                             "REDISCACHECONNSTR_Cache=resolved\n"
                                             "SQLCONNSTR_db=\"setting wins\"\nb=1\n"}));
  EXPECT_EQ(resolveCalls, 1);
  // Connection strings keep their own name and type; the setting that won
  // its name is a setting.
  std::vector<std::optional<ConnectionStringOrigin>> origins;
  for (const Setting& rec : resolving) origins.push_back(rec.connection);
  EXPECT_EQ(origins,
            (std::vector<std::optional<ConnectionStringOrigin>>{
                ConnectionStringOrigin{"x", "Custom"},
                ConnectionStringOrigin{"Cache", "redisCache"}, std::nullopt, std::nullopt}));

  // Without --slot, the app's own listings; without --connection-strings,
  // only the settings.
  listed.clear();
  EXPECT_EQ(run(withFlags(".env", "", true)), 0);
  EXPECT_EQ(run(withFlags(".env", "", false)), 0);
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "/sites/app/config/appsettings/list?api-version=2021-03-01",
                        "/sites/app/config/connectionstrings/list?api-version=2021-03-01",
                        "/sites/app/config/appsettings/list?api-version=2021-03-01"}));
}

TEST_F(RunFixture, NoSettingsMapButConnectionStrings) {
  struct Case {
    std::string settings, connections;
    int status;
    std::string err;
  } cases[] = {
      {"{}", R"({"properties": {"db": {"value": "v", "type": "MySql"}}})", 0,
       "  MYSQLCONNSTR_db\n\nWrote 1 settings (1 config, 0 secrets) to .env\n"},
      {"{}", "{}", 0, "No app settings found\n"},
      {"{}", R"({"properties": []})", 1, "Failed to list connection strings: cannot decode"},
  };
  for (const Case& c : cases) {
    RunHarness f;
    f.listings(c.settings, c.connections);
    EXPECT_EQ(f.run(withFlags(".env", "", true)), c.status) << c.connections;
    EXPECT_EQ(f.err.substr(0, c.err.size()), c.err) << f.err;
  }
}

TEST_F(RunFixture, StandardOutputGetsTheContentInOneWrite) {
  settings(R"({"properties": {"B": "two words", "A": ")" + kRef + R"("}})");
  for (const CommandLine& args :
       {withFlags("-", "", false), withFlags("-", "", false, "dotenv", true),
        withFlags("-", "", false, "json")}) {
    err.clear();
    printed.clear();
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(err, "  B\n\nWrote 2 settings (1 config, 1 secrets) to standard output\n");
    ASSERT_EQ(printed.size(), 1u);
  }
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(printed[0], "{\n  \"A\": \"resolved\",\n  \"B\": \"two words\"\n}\n");

  printed.clear();
  EXPECT_EQ(run(withFlags("-", "", false, "dotenv", true)), 0);
  EXPECT_EQ(printed, std::vector<std::string>{"A=resolved\nB=two words\n"});

  // "./-" is a file like any other.
  EXPECT_EQ(run(withFlags("./-", "", false)), 0);
  EXPECT_EQ(files, (std::vector<std::string>{"./-", "A=resolved\nB=\"two words\"\n"}));

  deps.writeStdout = [](std::string_view) -> Status {
    return Error("write /dev/stdout: broken pipe");
  };
  err.clear();
  EXPECT_EQ(run(withFlags("-", "", false)), 1);
  EXPECT_EQ(err, "  B\nFailed to write standard output: write /dev/stdout: broken pipe\n");
}

TEST_F(RunFixture, OtherFormatsGoToTheFileWhole) {
  settings(R"({"properties": {"A": "it's"}})");
  EXPECT_EQ(run(withFlags("out.sh", "", false, "shell", true)), 0);
  EXPECT_EQ(files, (std::vector<std::string>{"out.sh", "export A='it'\\''s'\n"}));

  deps.writeFile = [](const System&, const std::string&, std::string_view) -> Status {
    return Error("renaming temp file: is a directory");
  };
  err.clear();
  EXPECT_EQ(run(withFlags("d", "", false, "json")), 1);
  EXPECT_EQ(err, "  A\nFailed to write d: renaming temp file: is a directory\n");
}

TEST_F(RunFixture, ShellSkipsWhatItCannotCarryAndCountsWhatIsWritten) {
  deps.resolveSecrets = [](const Context&, const System&, const std::shared_ptr<TokenCredential>&,
                           SettingList& records, const RecordLineWriter&) {
    for (Setting& s : records)
      if (s.secret) s.value = s.name == "NUL" ? std::string("a\0b", 3) : "ok";
  };
  settings(R"({"properties": {"my-app": "1", "NUL": ")" + kRef + R"(", "S": ")" + kRef +
           R"(", "a b\n": "x", "OK": "y"}})");
  EXPECT_EQ(run(withFlags("-", "", false, "shell")), 0);
  // Names are refused before resolution, a NUL byte only once it is known.
  EXPECT_EQ(err,
            "  OK\n"
            "  \"a b\\n\" (skipped: not a shell variable name)\n"
            "  \"my-app\" (skipped: not a shell variable name)\n"
            "  \"NUL\" (skipped: a shell variable cannot hold a NUL byte)\n"
            "\nWrote 2 settings (1 config, 1 secrets) to standard output\n");
  EXPECT_EQ(printed, std::vector<std::string>{"export OK='y'\nexport S='ok'\n"});
}

// Each format refuses only the names it cannot carry: JSON takes them all.
TEST_F(RunFixture, EachFormatSkipsTheNamesItCannotCarry) {
  settings(R"({"properties": {"K=V": "1", "my-app": "2", "OK": "3", "": "4"}})");
  struct Case {
    std::string format;
    std::string out;
  } cases[] = {
      {"dotenv", "OK=3\nmy-app=2\n"},
      {"json",
       "{\n  \"\": \"4\",\n  \"K=V\": \"1\",\n  \"OK\": \"3\",\n"
       "  \"my-app\": \"2\"\n}\n"},
      {"shell", "export OK='3'\n"},
  };
  for (const Case& c : cases) {
    printed.clear();
    err.clear();
    EXPECT_EQ(run(withFlags("-", "", false, c.format)), 0);
    EXPECT_EQ(printed, std::vector<std::string>{c.out});
    size_t skipped = 0;
    for (size_t at = 0; (at = err.find("(skipped: ", at)) != std::string::npos; ++at) ++skipped;
    EXPECT_EQ(skipped, c.format == "json" ? 0u : c.format == "dotenv" ? 2u : 3u) << err;
  }
}

// The command line's names and envfile's rows are one table in two
// halves: the same names in the same order.
TEST(OutputFormatTable, TheCommandLineNamesEveryRowInOrder) {
  std::vector<std::string_view> named, built;
  for (const OutputFormatName& f : kOutputFormats) named.push_back(f.name);
  for (const OutputFormat& f : outputFormats()) built.push_back(f.name);
  EXPECT_EQ(named, built);
}

}  // namespace
}  // namespace cfg

namespace cfg {
namespace {

// --strict refuses to write when any reference failed; --verbose closes
// with a count of the failures. Without failures neither changes a byte.
TEST_F(RunFixture, StrictAndVerboseWithFailedReferences) {
  const std::string plainRun = "  A\n\nWrote 3 settings (1 config, 2 secrets) to .env\n";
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
    files.clear();
    settings(R"({"properties": {"A": "1", "S1": ")" + kRef + R"(", "S2": ")" + kRef + R"("}})");
    deps.resolveSecrets = [&c](const Context&, const System&,
                               const std::shared_ptr<TokenCredential>&, SettingList& records,
                               const RecordLineWriter&) {
      int failed = 0;
      for (Setting& s : records) {
        if (!s.secret) continue;
        if (failed++ < c.failures) {
          s.errMsg = "getting secret s: context canceled";
        } else {
          s.value = "resolved";
        }
      }
    };
    CommandLine args = withOut(".env");
    args.verbose = c.verbose;
    args.strict = c.strict;
    EXPECT_EQ(runSequence(args, sys, deps), c.status);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(!files.empty(), c.writes);
  }
}

// The run form: the same listing and resolution, then the command's
// environment, with nothing written anywhere, and nothing of the run left
// holding the transport but the System (which main ends before the start).
TEST_F(RunFixture, RunPlansTheEnvironmentAndLetsGoOfTheRun) {
  settings(R"({"properties": {"A": "1", "HOME": "/app", "S": ")" + kRef +
           R"(", "": "x", "K=V": "y", "N\u0000": "z", "V": "a\u0000b", "E": ""}})");
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  sys.transport = [keep = std::move(alive), t = sys.transport](
                      const Context& ctx, const Request& req) { return t(ctx, req); };
  CommandLine args;
  args.app = "app";
  args.rg = "rg";
  args.subcommand = Subcommand::kRun;
  args.command = {"npm", "start"};
  CommandPlan plan = planCommand(args, sys, deps, {"HOME=/home/me", "PATH=/bin"});
  sys.transport = nullptr;
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(plan.exitStatus);
  EXPECT_EQ(plan.variables,
            (std::vector<std::string>{"PATH=/bin", "A=1", "E=", "HOME=/app", "S=resolved"}));
  EXPECT_EQ(err,
            "  \"\" (skipped: an environment variable name cannot be empty)\n"
            "  A\n  E\n  HOME\n"
            "  \"K=V\" (skipped: an environment variable name cannot hold \"=\")\n"
            "  \"N\\x00\" (skipped: an environment variable name cannot hold a NUL byte)\n"
            "  V\n"  // the value's NUL is known only once references are resolved
            "  \"V\" (skipped: an environment variable cannot hold a NUL byte)\n"
            "\nStarting npm with 4 settings (3 config, 1 secrets)\n");
  EXPECT_TRUE(files.empty());
  EXPECT_TRUE(printed.empty());
}

TEST_F(RunFixture, RunOutcomesBeforeTheCommand) {
  struct Case {
    std::string name;
    std::string body;
    bool strict, verbose;
    int failures;
    int status;  // 7: the command is to start
    std::string err;
  } cases[] = {
      {"strict with a failure never starts",
       R"({"properties": {"A": "1", "S": ")" + kRef + R"("}})", true, false, 1, 1,
       "  A\nFailed to resolve 1 of 1 Key Vault reference; the command was not started\n"},
      {"without strict the reference text goes in",
       R"({"properties": {"A": "1", "S": ")" + kRef + R"("}})", false, true, 1, 7,
       "  A\n\nStarting cmd with 2 settings (1 config, 1 secrets)\n"
       "1 of 1 Key Vault reference was not resolved and kept the reference text\n"},
      {"no settings map still starts", "null", true, false, 0, 7, "No app settings found\n"},
      {"a failed listing never starts", "", false, false, 0, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    if (c.body.empty()) {
      h.arm.answer = [](const Request&) { return answer(403, R"({"error": {"code": "No"}})"); };
    } else {
      h.settings(c.body);
    }
    h.deps.resolveSecrets = [&c](const Context&, const System&,
                                 const std::shared_ptr<TokenCredential>&, SettingList& records,
                                 const RecordLineWriter&) {
      int failed = 0;
      for (Setting& s : records) {
        if (s.secret && failed++ < c.failures) s.errMsg = "getting secret s: forbidden";
      }
    };
    CommandLine args;
    args.app = "app";
    args.rg = "rg";
    args.subcommand = Subcommand::kRun;
    args.strict = c.strict;
    args.verbose = c.verbose;
    args.command = {"cmd"};
    CommandPlan plan = planCommand(args, h.sys, h.deps, {});
    EXPECT_EQ(plan.exitStatus.value_or(7), c.status);
    if (c.body.empty()) {
      EXPECT_EQ(h.err.rfind("Failed to list app settings: ", 0), 0u) << h.err;
    } else {
      EXPECT_EQ(h.err, c.err);
    }
    if (c.name.rfind("without", 0) == 0) {
      EXPECT_EQ(plan.variables, (std::vector<std::string>{"A=1", "S=" + kRef}));
    }
  }
}

}  // namespace
}  // namespace cfg

namespace cfg {
namespace {

// Values that look like references but cannot be read are written as they
// are and said nothing of, except under --verbose; --strict counts them.
// The closing lines name the services among the references.
TEST_F(RunFixture, UnreadableAndAppConfigurationReferences) {
  const std::string unreadable = "@Microsoft.KeyVault(VaultName=kv)";
  const std::string store = "@Microsoft.AppConfiguration(Endpoint=https://s.azconfig.io; Key=k)";
  struct Case {
    bool withStore, storeFails, storeHoldsSecret, verbose, strict;
    int status;
    std::string err;
  } cases[] = {
      {false, false, false, false, false, 0,
       "  A\n  U\n\nWrote 2 settings (2 config, 0 secrets) to .env\n"},
      {false, false, false, true, false, 0,
       "  A\n  U\n    not read as a reference: no SecretName parameter\n"
       "\nWrote 2 settings (2 config, 0 secrets) to .env\n"
       "1 of 1 Key Vault reference was not resolved and kept the reference text\n"},
      {false, false, false, false, true, 1,
       "  A\n  U\nFailed to resolve 1 of 1 Key Vault reference; nothing was written to .env\n"},
      {true, false, false, false, false, 0,
       "  A\n  U\n\nWrote 3 settings (3 config, 0 secrets) to .env\n"},
      {true, false, true, false, false, 0,
       "  A\n  U\n\nWrote 3 settings (2 config, 1 secrets) to .env\n"},
      {true, true, false, true, false, 0,
       "  A\n  U\n    not read as a reference: no SecretName parameter\n"
       "\nWrote 3 settings (3 config, 0 secrets) to .env\n"
       "2 of 2 Key Vault and App Configuration references were not resolved and kept the "
       "reference text\n"},
      {true, true, false, false, true, 1,
       "  A\n  U\nFailed to resolve 2 of 2 Key Vault and App Configuration references; nothing "
       "was written to .env\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    err.clear();
    files.clear();
    resolveCalls = 0;
    nlohmann::json settingsJson = {{"A", "1"}, {"U", unreadable}};
    if (c.withStore) settingsJson["C"] = store;
    settings(nlohmann::json({{"properties", settingsJson}}).dump());
    deps.resolveSecrets = [&](const Context&, const System&,
                              const std::shared_ptr<TokenCredential>&, SettingList& records,
                              const RecordLineWriter&) {
      ++resolveCalls;
      for (Setting& s : records) {
        if (s.name != "C") continue;
        EXPECT_FALSE(s.secret);
        ASSERT_TRUE(s.reference && std::holds_alternative<AppConfigReference>(*s.reference));
        if (c.storeFails)
          s.errMsg = "getting key-value k: 404";
        else
          s.value = "v";
        s.secret = c.storeHoldsSecret;
      }
    };
    CommandLine args = withOut(".env");
    args.verbose = c.verbose;
    args.strict = c.strict;
    EXPECT_EQ(runSequence(args, sys, deps), c.status);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(resolveCalls, c.withStore ? 1 : 0);
    // The unreadable value is written as it is.
    ASSERT_EQ(files.size(), c.status == 0 ? 2u : 0u);
    if (c.status == 0) {
      EXPECT_NE(files[1].find("U=" + unreadable + "\n"), std::string::npos) << files[1];
    }
  }
}

}  // namespace
}  // namespace cfg
