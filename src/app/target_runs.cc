#include "app/target_runs.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "app/unresolved.h"
#include "app/write_output.h"
#include "arm/web_apps_client.h"
#include "core/console.h"
#include "core/interrupt.h"
#include "core/quote.h"
#include "envfile/output_format.h"
#include "http/client.h"

namespace cfg {

namespace {

// One target on its way through the run.
struct TargetState {
  const TargetJob* job = nullptr;
  const OutputFormat* format = nullptr;
  const System* sys = nullptr;  // of the target's cloud
  std::shared_ptr<TokenCredential> credential;
  std::optional<WebAppsClient> client;
  ListedSettings listed;
  bool failed = false;
  bool ended = false;  // nothing more to do for it: failed, or no settings
  std::string lines;   // what it has to say, under its heading
};

// Runs `work(i)` for i in [0, count) on at most `limit` threads, the
// caller's among them; returns once all have ended.
template <class Work>
void onWorkers(size_t count, size_t limit, const Work& work) {
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  std::vector<std::thread> threads;
  for (size_t i = 1; i < std::min(count, limit); ++i) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // fewer at once: slower, but every one is still done
    }
  }
  worker();
  for (std::thread& t : threads) t.join();
}

}  // namespace

std::string targetHeading(const TargetJob& job) {
  std::string heading = "[" + job.name + "] " + terminalSafe(job.args.app);
  if (!job.args.slot.empty()) heading += " (" + terminalSafe(job.args.slot) + ")";
  return heading + "\n";
}

int runTargets(const std::vector<TargetJob>& jobs, const System& sys, const RunDeps& deps) {
  std::vector<TargetState> targets(jobs.size());
  // One System per cloud, the run's own for its cloud; they share the
  // one HTTPS client and everything else.
  std::map<std::string, std::unique_ptr<System>> clouds;
  auto systemFor = [&](const std::string& name) -> const System& {
    if (name.empty() || name == sys.cloud->name) return sys;
    auto [at, fresh] = clouds.try_emplace(name);
    if (fresh) {
      at->second = std::make_unique<System>(sys);
      at->second->cloud = findCloud(name);  // the project's reader accepts known names only
    }
    return *at->second;
  };
  auto fail = [](TargetState& t, std::string line) {
    t.lines += line;
    t.failed = true;
    t.ended = true;
  };

  for (size_t i = 0; i < jobs.size(); ++i) {
    TargetState& t = targets[i];
    t.job = &jobs[i];
    t.format = findOutputFormat(jobs[i].args.format);
    t.sys = &systemFor(jobs[i].args.cloud);
    if (!t.format) fail(t, "Unknown output format " + quoteText(jobs[i].args.format) + "\n");
  }

  // The listings, the sign-in and the resolution share one run context.
  auto [interrupt, releaseInterrupt] = notifyInterrupt(Context::background());
  auto [runCtx, releaseDeadline] = withTimeout(interrupt, deps.deadline);
  const Context ctx = runCtx;

  // One credential per cloud, made as the first target of that cloud
  // needs it: it signs in once, at its first token request.
  std::map<const Cloud*, Result<std::shared_ptr<TokenCredential>>> credentials;
  for (TargetState& t : targets) {
    if (t.ended) continue;
    Result<std::string> subscription = deps.detectSubscription(*t.sys, t.job->args.subscription);
    if (!subscription) {
      fail(t, "Failed to detect subscription: " + subscription.error().message() + "\n");
      continue;
    }
    auto made = credentials.find(t.sys->cloud);
    if (made == credentials.end()) {
      made = credentials.emplace(t.sys->cloud, deps.newCredential(*t.sys)).first;
    }
    if (!made->second) {
      fail(t, "Failed to authenticate: " + made->second.error().message() + "\n");
      continue;
    }
    t.credential = *made->second;
    WebAppsOptions options;
    options.userAgent = deps.userAgent;
    Result<WebAppsClient> client =
        WebAppsClient::create(*t.sys, *subscription, t.credential, std::move(options));
    if (!client) {
      fail(t, "Failed to create web apps client: " + client.error().message() + "\n");
      continue;
    }
    t.client.emplace(std::move(*client));
  }

  // Every listing at once, each target's on one worker, so that no more
  // than kMaxListingsInFlight requests are out.
  std::vector<TargetState*> listing;
  for (TargetState& t : targets) {
    if (!t.ended) listing.push_back(&t);
  }
  if (deps.status) deps.status("listing app settings");
  onWorkers(listing.size(), kMaxListingsInFlight, [&](size_t i) {
    TargetState& t = *listing[i];
    const OutputFormat& format = *t.format;
    t.listed = listSettings(
        ctx, *t.client, t.job->args,
        [&format](const Setting& s) { return unwritableName(format, s); }, *t.sys->cloud,
        [&t](std::string_view line) { t.lines += line; }, nullptr);
    if (t.listed.failed) {
      t.failed = true;
      t.ended = true;
    } else if (t.listed.noSettings) {
      t.ended = true;
    }
  });

  // The references of every target of a cloud in one pool; the clouds one
  // after another, so that never more than the pool's size is in flight.
  std::mutex linesMu;
  for (const auto& [cloud, credential] : credentials) {
    if (!credential) continue;
    SettingList all;
    std::vector<std::pair<TargetState*, size_t>> spans;  // whose records, how many
    for (TargetState& t : targets) {
      if (t.ended || t.sys->cloud != cloud || t.listed.resolvable == 0) continue;
      spans.emplace_back(&t, t.listed.records.size());
      for (Setting& s : t.listed.records) all.push_back(std::move(s));
    }
    if (all.empty()) continue;
    std::vector<TargetState*> owner;
    owner.reserve(all.size());
    for (const auto& [t, n] : spans) owner.insert(owner.end(), n, t);
    const Setting* first = all.data();
    const System& cloudSys = *spans.front().first->sys;
    deps.resolveSecrets(ctx, cloudSys, *credential, all,
                        [&](const Setting& rec, std::string_view line) {
                          TargetState& t = *owner[static_cast<size_t>(&rec - first)];
                          std::lock_guard<std::mutex> lock(linesMu);
                          t.lines += line;
                        });
    size_t at = 0;
    for (auto& [t, n] : spans) {
      for (size_t k = 0; k < n; ++k) t->listed.records[k] = std::move(all[at++]);
    }
  }
  if (deps.status) deps.status("");

  // Each target checked and written on its own, its lines under its
  // heading.
  releaseIdleConnections(sys.transport);  // their descriptors are the writes' now
  std::vector<std::string> failed;
  for (size_t i = 0; i < targets.size(); ++i) {
    TargetState& t = targets[i];
    const CommandLine& args = t.job->args;
    if (!t.ended) {
      SettingList& records = t.listed.records;
      const ReferenceCount references = countReferences(records);
      size_t secrets = countSecrets(records);
      const std::string target = outputTarget(args);
      if (args.strict && references.unresolved > 0) {
        fail(t, strictFailureLine(references, target));
      } else {
        auto say = [&t](std::string_view line) { t.lines += line; };
        dropWhatTheFormatCannotCarry(*t.format, records, secrets, say);
        Status written = writeOutput(args, *t.format, records, *t.sys, deps);
        if (!written) {
          fail(t, "Failed to write " + target + ": " + written.error().message() + "\n");
        } else {
          t.lines += summaryLine(records.size(), secrets, target);
          if (args.verbose && references.unresolved > 0) t.lines += unresolvedLine(references);
        }
      }
    }
    if (t.failed) failed.push_back(t.job->name);
    deps.writeErr((i > 0 ? "\n" : "") + targetHeading(*t.job) + t.lines);
  }

  std::string last = "\nWrote ";
  if (failed.empty()) {
    last += std::to_string(targets.size()) + (targets.size() == 1 ? " target\n" : " targets\n");
  } else {
    last += std::to_string(targets.size() - failed.size()) + " of " +
            std::to_string(targets.size()) + " targets; failed: ";
    for (size_t i = 0; i < failed.size(); ++i) last += (i > 0 ? ", " : "") + failed[i];
    last += "\n";
  }
  deps.writeErr(last);
  releaseDeadline();
  releaseInterrupt();
  return failed.empty() ? 0 : 1;
}

}  // namespace cfg
