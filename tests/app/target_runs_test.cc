/*
 * Drives runTargets against a fake system whose scripted Resource Manager transport serves
 * app-settings listings from a per-test table. Injected RunDeps stand in for subscription
 * detection, credentials, reference resolution and file and stream writes. Each test fills
 * `bodies`, builds jobs with `job`, and calls runTargets once. It then checks the exit status, the
 * text gathered through writeErr, the recorded file writes and the counters. The counters track
 * credentials, resolver calls and overlapping listing requests, so the tests check how work is
 * shared and bounded across targets, not only what gets written.
 */
#include "app/target_runs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "arm/fake_cloud.h"
#include "fakes/system.h"

namespace cfg {
namespace {

using testing::answer;

// A setting whose value is this string comes back from the resolver stub as a secret, as the first
// test's " (secret)" lines and "resolved" file values show.
const std::string kRef = "@Microsoft.KeyVault(SecretUri=https://kv.vault.azure.net/secrets/s/)";

// Builds a job in resource group "rg"; the first test shows that a given slot appears in
// parentheses after the app in the target's heading.
TargetJob job(std::string name, std::string app, std::string out, std::string slot = "") {
  TargetJob j;
  j.name = std::move(name);
  j.args.app = std::move(app);
  j.args.rg = "rg";
  j.args.o = std::move(out);
  j.args.slot = std::move(slot);
  return j;
}

// Resource Manager answering each app's listing from a table (404 for an
// app it does not have), counting the requests in flight at once; a
// resolver that resolves every reference but those of app "bad-refs".
struct TargetsHarness : ::testing::Test {
  std::map<std::string, std::string> bodies;  // app -> listing body
  std::mutex mu;
  std::string err;
  std::vector<std::string> files;
  int credentials = 0;
  int resolveCalls = 0;
  size_t resolved = 0;
  // Atomic because runTargets issues listings concurrently, so the transport callback runs on
  // several threads at once.
  std::atomic<int> inFlight{0};
  std::atomic<int> peak{0};
  testing::ScriptedTransport arm;
  System sys = testing::fakeSystem(arm.transport());
  RunDeps deps;

  TargetsHarness() {
    arm.answer = [this](const Request& req) {
      // Raises peak to the highest in-flight count seen; compare_exchange_weak reloads `seen` on
      // failure, so the loop ends once peak is at least `now`.
      const int now = ++inFlight;
      for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
      }
      // Holds each request open briefly so that concurrent listings overlap and peak can rise
      // above 1.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --inFlight;
      // Takes the path segment after "/sites/" as the app name, e.g. ".../sites/api/config..."
      // gives "api".
      const size_t at = req.url.find("/sites/") + 7;
      const std::string app = req.url.substr(at, req.url.find('/', at) - at);
      auto body = bodies.find(app);
      // An app missing from `bodies` gets a 404, which the second test's "gone" target relies on
      // to fail at listing.
      if (body == bodies.end()) return answer(404, R"({"error": {"code": "ResourceNotFound"}})");
      return answer(200, body->second);
    };
    deps.detectSubscription = [](const System&, const std::string&) {
      return Result<std::string>(std::string("sub"));
    };
    deps.newCredential = [this](const System&) {
      ++credentials;
      return Result<std::shared_ptr<TokenCredential>>(
          std::make_shared<testing::CountingCredential>());
    };
    deps.resolveSecrets = [this](const Context&, const System&,
                                 const std::shared_ptr<TokenCredential>&, SettingList& records,
                                 const RecordLineWriter& writeLine) {
      ++resolveCalls;
      for (Setting& s : records) {
        if (!s.reference) continue;
        ++resolved;
        // A reference fails if its value contains "bad" or its setting is named BAD; the error
        // stays on the record and is reported as "(secret: error)".
        if (s.value.find("bad") != std::string::npos || s.name == "BAD") {
          s.errMsg = "denied";
          writeLine(s, "  " + s.name + " (secret: error)\n");
        } else {
          s.value = "resolved";
          s.secret = true;
          writeLine(s, "  " + s.name + " (secret)\n");
        }
      }
    };
    deps.writeFile = [this](const System&, const std::string& path,
                            std::string_view content) -> Status {
      // Targets can finish on different threads, so writes to `files` and `err` are serialized
      // under one mutex.
      std::lock_guard<std::mutex> lock(mu);
      files.push_back(path + ": " + std::string(content));
      return {};
    };
    deps.writeStdout = [](std::string_view) -> Status { return {}; };
    deps.writeErr = [this](std::string_view text) {
      std::lock_guard<std::mutex> lock(mu);
      err += text;
    };
  }
};

TEST_F(TargetsHarness, EachTargetsLinesStandUnderItsHeadingInTheTargetsOrder) {
  bodies["api"] = R"({"properties": {"A": "1", "S": ")" + kRef + R"("}})";
  bodies["worker"] = R"({"properties": {"W": ")" + kRef + R"("}})";
  const std::vector<TargetJob> jobs = {job("api", "api", "api/.env", "staging"),
                                       job("worker", "worker", "w.env")};
  EXPECT_EQ(runTargets(jobs, sys, deps), 0);
  EXPECT_EQ(err,
            "[api] api (staging)\n  A\n  S (secret)\n\n"
            "Wrote 2 settings (1 config, 1 secrets) to api/.env\n"
            "\n[worker] worker\n  W (secret)\n\nWrote 1 settings (0 config, 1 secrets) to w.env\n"
            "\nWrote 2 targets\n");
  // One credential, one pool for every reference of every target.
  EXPECT_EQ(credentials, 1);
  // A single resolver call for both targets means the references of every target are resolved
  // together.
  EXPECT_EQ(resolveCalls, 1);
  // One reference each: S from api and W from worker.
  EXPECT_EQ(resolved, 2u);
  EXPECT_EQ(files,
            (std::vector<std::string>{"api/.env: A=1\nS=resolved\n", "w.env: W=resolved\n"}));
}

TEST_F(TargetsHarness, AFailingTargetStopsNoOtherAndStrictHoldsBackOnlyItsOwn) {
  bodies["good"] = R"({"properties": {"G": "1"}})";
  bodies["refs"] = R"({"properties": {"BAD": ")" + kRef + R"("}})";
  std::vector<TargetJob> jobs = {job("gone", "gone", "a.env"), job("good", "good", "b.env"),
                                 job("refs", "refs", "c.env")};
  jobs[2].args.strict = true;
  // A failed target makes the overall status 1, while the other targets still run.
  EXPECT_EQ(runTargets(jobs, sys, deps), 1);
  // The first 58 characters cover the heading of "gone" and the start of its listing error, which
  // begins with the request's method and URL.
  EXPECT_EQ(err.substr(0, 58), "[gone] gone\nFailed to list app settings: POST https://mana");
  EXPECT_NE(err.find("\n[good] good\n  G\n\nWrote 1 settings (1 config, 0 secrets) to b.env\n"
                     "\n[refs] refs\n  BAD (secret: error)\n"
                     "Failed to resolve 1 of 1 Key Vault reference; nothing was written to "
                     "c.env\n\nWrote 1 of 3 targets; failed: gone, refs\n"),
            std::string::npos)
      << err;
  // With strict set and its only reference failing, c.env is withheld; a.env is never written
  // because its listing failed.
  EXPECT_EQ(files, std::vector<std::string>{"b.env: G=1\n"});
}

TEST_F(TargetsHarness, NoMoreThanEightListingsAreInFlight) {
  std::vector<TargetJob> jobs;
  // Thirty targets, well above the listing cap, so the cap is reached if listings run
  // concurrently.
  for (int i = 0; i < 30; ++i) {
    const std::string name = "app" + std::to_string(i);
    bodies[name] = R"({"properties": {"A": "1"}})";
    jobs.push_back(job(name, name, name + ".env"));
  }
  EXPECT_EQ(runTargets(jobs, sys, deps), 0);
  EXPECT_EQ(files.size(), 30u);
  EXPECT_LE(peak.load(), static_cast<int>(kMaxListingsInFlight));
  EXPECT_GT(peak.load(), 1);  // at once, not one after another
  // One credential serves all thirty targets, since they share one cloud.
  EXPECT_EQ(credentials, 1);
}

TEST_F(TargetsHarness, EachCloudSignsInOnce) {
  bodies["a"] = bodies["b"] = bodies["c"] = R"({"properties": {"A": "1"}})";
  std::vector<TargetJob> jobs = {job("a", "a", "a.env"), job("b", "b", "b.env"),
                                 job("c", "c", "c.env")};
  // Only the middle target names another cloud, so two credentials are expected: one shared by a
  // and c on the default cloud, and one for the China cloud.
  jobs[1].args.cloud = "AzureChinaCloud";
  EXPECT_EQ(runTargets(jobs, sys, deps), 0);
  EXPECT_EQ(credentials, 2);
  bool china = false;
  // At least one listing must have gone to the China cloud's management host.
  for (const Request& r : arm.sent)
    china |= r.url.find("management.chinacloudapi.cn") != std::string::npos;
  EXPECT_TRUE(china);
}

}  // namespace
}  // namespace cfg
