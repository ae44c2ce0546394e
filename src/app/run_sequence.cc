#include "app/run_sequence.h"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/connection_string_names.h"
#include "app/name_filter.h"
#include "app/run_command.h"
#include "app/unresolved.h"
#include "app/write_output.h"
#include "arm/web_apps_client.h"
#include "core/console.h"
#include "core/interrupt.h"
#include "core/quote.h"
#include "envfile/output_format.h"
#include "http/client.h"
#include "references/reference_reader.h"
#include "references/resolve_secrets.h"

namespace cfg {

namespace {

// Makes one record per name that --only and --exclude keep and
// `refuseName` lets through (the others get no record at all: no line, no
// resolution, no count), reading each value as a reference once, here;
// prints, unless --quiet, the line of every record that is not resolved
// (with, under --verbose, why a value that looks like a reference is not
// read as one) and counts those that are.
SettingList buildRecords(const AppSettingsMap& properties,
                         const ConnectionStringOrigins& connections, size_t& resolvable,
                         const CommandLine& args, const NameRule& refuseName, const Cloud& cloud,
                         const std::function<void(std::string_view)>& writeErr) {
  const NameFilter filter{args.only, args.exclude};
  std::vector<std::string> keys;
  keys.reserve(properties.size());
  for (const auto& [name, value] : properties) {
    if (filter.keeps(name)) keys.push_back(name);
  }
  // Plain byte order (std::string compares its bytes as unsigned char):
  // upper case before "_" before lower case, no locale.
  std::sort(keys.begin(), keys.end());

  // A name that the run's end cannot carry gets no record: it is neither
  // resolved, nor written, nor counted in the summary.
  SettingList records;
  records.reserve(keys.size());
  resolvable = 0;
  for (std::string& key : keys) {
    Setting rec;
    rec.name = std::move(key);
    rec.value = properties.at(rec.name).value_or("");
    if (auto origin = connections.find(rec.name); origin != connections.end()) {
      rec.connection = origin->second;
    }
    if (std::optional<std::string> reason = refuseName(rec)) {
      writeErr(skipLine(rec.name, *reason));
      continue;
    }
    rec.reference = readReference(rec.value, cloud);
    if (!rec.reference) {
      if (!args.quiet) writeErr("  " + terminalSafe(rec.name) + "\n");
    } else if (const auto* unreadable = std::get_if<UnreadableReference>(&*rec.reference)) {
      // Written as it is, as App Service leaves it, and counted as unresolved.
      rec.errMsg = "not read as a reference: " + unreadable->reason;
      if (!args.quiet) {
        writeErr("  " + terminalSafe(rec.name) + "\n" +
                 (args.verbose ? failureReason(rec.errMsg) : ""));
      }
    } else {
      rec.secret = serviceOf(*rec.reference) == ReferenceService::keyVault;
      ++resolvable;
    }
    records.push_back(std::move(rec));
  }
  return records;
}

}  // namespace

size_t countSecrets(const SettingList& records) {
  return static_cast<size_t>(
      std::count_if(records.begin(), records.end(), [](const Setting& s) { return s.secret; }));
}

std::string summaryLine(size_t settings, size_t secrets, const std::string& target) {
  return "\nWrote " + std::to_string(settings) + " settings (" +
         std::to_string(settings - secrets) + " config, " + std::to_string(secrets) +
         " secrets) to " + target + "\n";
}

ListedSettings listSettings(const Context& ctx, const WebAppsClient& client,
                            const CommandLine& args, const NameRule& refuseName, const Cloud& cloud,
                            const std::function<void(std::string_view)>& writeErr,
                            const std::function<void(std::string_view)>& status) {
  ListedSettings listed;
  auto say = [&status](std::string_view text) {
    if (status) status(text);
  };
  say("listing app settings");
  Result<AppSettings> listing =
      args.slot.empty() ? client.listApplicationSettings(ctx, args.rg, args.app)
                        : client.listApplicationSettingsSlot(ctx, args.rg, args.app, args.slot);
  if (!listing) {
    writeErr("Failed to list app settings: " + listing.error().message() + "\n");
    listed.failed = true;
    return listed;
  }
  std::optional<ConnectionStringMap> connections;
  if (args.connectionStrings) {
    say("listing connection strings");
    Result<ConnectionStrings> found =
        args.slot.empty() ? client.listConnectionStrings(ctx, args.rg, args.app)
                          : client.listConnectionStringsSlot(ctx, args.rg, args.app, args.slot);
    if (!found) {
      writeErr("Failed to list connection strings: " + found.error().message() + "\n");
      listed.failed = true;
      return listed;
    }
    connections = std::move(found->properties);
  }
  if (!listing->properties && !connections) {
    writeErr("No app settings found\n");
    listed.noSettings = true;
    return listed;
  }
  if (!listing->properties) listing->properties.emplace();
  ConnectionStringOrigins origins;
  if (connections) origins = addConnectionStrings(*listing->properties, *connections, writeErr);
  listed.records = buildRecords(*listing->properties, origins, listed.resolvable, args, refuseName,
                                cloud, writeErr);
  return listed;
}

Resolution resolveSettings(const CommandLine& args, const System& sys, const RunDeps& deps,
                           const NameRule& refuseName) {
  Resolution r;
  auto fail = [&r](int status) {
    r.exitStatus = status;
    return std::move(r);
  };
  Result<std::string> subscription = deps.detectSubscription(sys, args.subscription);
  if (!subscription) {
    deps.writeErr("Failed to detect subscription: " + subscription.error().message() + "\n");
    return fail(1);
  }

  auto [interrupt, releaseInterrupt] = notifyInterrupt(Context::background());
  auto [ctx, releaseDeadline] = withTimeout(interrupt, deps.deadline);
  // Copied out first: clang 14, which builds the fuzz targets, cannot
  // capture a structured binding.
  r.release = [deadline = releaseDeadline, interruption = releaseInterrupt] {
    deadline();
    interruption();
  };

  Result<std::shared_ptr<TokenCredential>> credential = deps.newCredential(sys);
  if (!credential) {
    deps.writeErr("Failed to authenticate: " + credential.error().message() + "\n");
    return fail(1);
  }

  WebAppsOptions options;
  options.userAgent = deps.userAgent;
  Result<WebAppsClient> client =
      WebAppsClient::create(sys, *subscription, *credential, std::move(options));
  if (!client) {
    deps.writeErr("Failed to create web apps client: " + client.error().message() + "\n");
    return fail(1);
  }

  ListedSettings listed =
      listSettings(ctx, *client, args, refuseName, *sys.cloud, deps.writeErr, deps.status);
  if (listed.failed) return fail(1);
  if (listed.noSettings) {
    r.noSettings = true;
    return r;
  }
  r.records = std::move(listed.records);
  if (listed.resolvable > 0) {
    deps.resolveSecrets(ctx, sys, *credential, r.records,
                        [&deps](const Setting&, std::string_view line) { deps.writeErr(line); });
  }
  if (deps.status) deps.status("");
  r.references = countReferences(r.records);
  // Known once resolved: a key-value may turn out to hold a secret.
  r.secrets = countSecrets(r.records);
  return r;
}

int runSequence(const CommandLine& args, const System& sys, const RunDeps& deps) {
  // The command line accepts only the names of its table, which a test
  // holds equal to this one.
  const OutputFormat* format = findOutputFormat(args.format);
  if (!format) {
    deps.writeErr("Unknown output format " + quoteText(args.format) + "\n");
    return 1;
  }

  Resolution r = resolveSettings(args, sys, deps,
                                 [format](const Setting& s) { return unwritableName(*format, s); });
  if (r.exitStatus) return *r.exitStatus;
  if (r.noSettings) return 0;

  const std::string target = outputTarget(args);
  if (args.strict && r.references.unresolved > 0) {
    deps.writeErr(strictFailureLine(r.references, target));
    return 1;
  }

  const size_t total = r.records.size();
  size_t dropped = dropWhatTheFormatCannotCarry(*format, r.records, r.secrets, deps.writeErr);
  if (args.strict && dropped > 0) {
    deps.writeErr(strictSkipFailureLine(dropped, total, "nothing was written to " + target));
    return 1;
  }

  releaseIdleConnections(sys.transport);  // their descriptors are the write's now
  Status written = writeOutput(args, *format, r.records, sys, deps);
  if (!written) {
    deps.writeErr("Failed to write " + target + ": " + written.error().message() + "\n");
    return 1;
  }

  deps.writeErr(summaryLine(r.records.size(), r.secrets, target));
  if (args.verbose && r.references.unresolved > 0) deps.writeErr(unresolvedLine(r.references));
  r.release();
  return 0;
}

CommandPlan planCommand(const CommandLine& args, const System& sys, const RunDeps& deps,
                        const std::vector<std::string>& inherited) {
  CommandPlan plan;
  Resolution r = resolveSettings(args, sys, deps, commandNameSkipReason);
  if (r.exitStatus) {
    plan.exitStatus = r.exitStatus;
    return plan;
  }
  if (args.strict && r.references.unresolved > 0) {
    deps.writeErr(strictCommandFailureLine(r.references));
    plan.exitStatus = 1;
    return plan;
  }
  const size_t total = r.records.size();
  size_t dropped =
      dropWhatTheEnvironmentCannotCarry(r.records, r.secrets, maxEnvironmentEntry(), deps.writeErr);
  if (args.strict && dropped > 0) {
    deps.writeErr(strictSkipFailureLine(dropped, total, "the command was not started"));
    plan.exitStatus = 1;
    return plan;
  }
  CommandEnvironment env = commandEnvironment(inherited, r.records, args.preserveEnv);
  if (!r.noSettings) {
    // Quiet, nothing above it to set it apart from.
    deps.writeErr((args.quiet ? "Starting " : "\nStarting ") + shownCommand(args.command) +
                  " with " + std::to_string(env.settings) + " settings (" +
                  std::to_string(env.settings - env.secrets) + " config, " +
                  std::to_string(env.secrets) + " secrets)\n");
  }
  if (args.verbose && r.references.unresolved > 0) deps.writeErr(unresolvedLine(r.references));
  // From here an interrupt or a termination is the command's business.
  r.release();
  plan.variables = std::move(env.variables);
  return plan;
}

}  // namespace cfg
