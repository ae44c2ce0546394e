// cfgpull: exports an Azure App Service web app's settings to a dotenv file,
// or starts a command with them in its environment.
// The entry point wires the real outside world (console, environment, file
// system, HTTPS, credential chain) into the command line and run sequence.
#include <malloc.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/active_cloud.h"
#include "app/diagnostics.h"
#include "app/run_command.h"
#include "app/run_sequence.h"
#include "app/status_line.h"
#include "app/subscription.h"
#include "app/system.h"
#include "app/version.h"
#include "cli/command_line.h"
#include "cli/output.h"
#include "core/cloud.h"
#include "core/console.h"
#include "core/environment.h"
#include "core/termination.h"
#include "envfile/atomic_write.h"
#include "envfile/stdout_write.h"
#include "identity/default_azure_credential.h"
#include "references/resolve_secrets.h"

// GnuTLS is loaded only because Debian's libcurl links librtmp, and cfgpull
// never speaks RTMP. Its library constructor would still set up its whole
// crypto back end (CPU features, random generator, priorities, PKCS#11) at
// load, some 0.7 MiB and a few milliseconds; this definition, exported by
// the link, is the hook GnuTLS's manual documents (GNUTLS_SKIP_GLOBAL_INIT)
// for leaving that out. Nothing here calls GnuTLS.
extern "C" int _gnutls_global_init_skip() { return 1; }

int main(int argc, char** argv) {
  using namespace cfg;
  // Before anything opens a descriptor: a closed standard stream must not
  // lend its number to a pipe, a socket or the output file.
  openStandardStreams();
  // Ten resolution threads would otherwise get a malloc arena each, which
  // keeps the pages they touched; what they allocate is small and mostly
  // served from the per-thread caches, so one arena costs no measurable
  // contention and some 0.4 MiB less peak memory.
  mallopt(M_ARENA_MAX, 1);
  // What `run` hands on to its command, before anything here changes it.
  recordStartSignals();
  // A closed stderr must not end the run; SIGTERM, SIGHUP and SIGQUIT
  // remove the temporary file and stop the developer tools before the
  // process dies.
  ignoreBrokenPipe();
  installTerminationHandler();

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  CommandLine cl = acceptCommandLine(args, releaseVersion, buildNumber, consoleOutput());
  if (cl.exitStatus) return *cl.exitStatus;

  // On a terminal, every line of the run goes through the status line, so
  // that it can erase itself first; elsewhere straight to stderr.
  std::optional<StatusLine> status;
  if (!cl.quiet && wantsStatusLine(STDERR_FILENO, Environment::process())) {
    status.emplace(writeStderr, terminalColumns(STDERR_FILENO));
  }
  std::function<void(std::string_view)> writeErr = writeStderr;
  if (status) writeErr = [&status](std::string_view text) { status->write(text); };

  Result<const Cloud*> cloud = chooseCloud(cl.cloud, Environment::process(), passwordDatabaseHome);
  if (!cloud) {
    writeStderr("Failed to choose the cloud: " + cloud.error().message() +
                " (name one with --cloud)\n");
    return 1;
  }

  // The run's one way to the outside world: one clock, one random source,
  // one HTTPS client (Resource Manager, Key Vault and the token endpoints
  // share its connections and TLS sessions). Only `sys` holds it, so that
  // `run` can end it before the command starts.
  std::optional<System> sys;
  sys.emplace(processSystem(**cloud));

  // Before the first request, and before any thread could log.
  setLogListener(
      diagnosticsListener(sys->env.lookup("AZURE_LOG_LEVEL"), cl.verbose, writeErr, sys->now));

  RunDeps deps;
  deps.detectSubscription = [flag = cl.subscription](const System& sys) {
    if (flag.empty()) return detectSubscription();
    return chosenSubscription(flag, sys.cloud->name, systemSubscriptionSources());
  };
  deps.newCredential = [&status](const System& sys) {
    CredentialOptions options;
    if (status) {
      options.asking = [&status](std::string_view source) { status->setSigningIn(source); };
    }
    return newDefaultAzureCredential(sys, std::move(options));
  };
  deps.resolveSecrets = [verbose = cl.verbose, quiet = cl.quiet, writeErr, &status](
                            const Context& ctx, const System& sys,
                            const std::shared_ptr<TokenCredential>& credential,
                            SettingList& records) {
    ResolveOptions options;
    options.explain = verbose;
    options.writeLine = writeErr;
    if (quiet) options.writeLine = [](std::string_view) {};
    if (status) {
      options.progress = [&status](size_t done, size_t total) {
        status->setResolving(done, total);
      };
    }
    resolveSecrets(ctx, sys, *credential, records, options);
  };
  deps.writeFile = [](const System& sys, const std::string& path, std::string_view content) {
    return atomicWrite(path, content, systemEnvWriteOps(sys.random));
  };
  deps.writeStdout = [](std::string_view content) { return writeStdoutContent(content); };
  deps.writeErr = writeErr;
  if (status) deps.status = [&status](std::string_view text) { status->setPhase(text); };
  deps.userAgent = std::string("cfgpull/") + releaseVersion + "+" + buildNumber;

  if (cl.run) {
    CommandPlan plan = planCommand(cl, *sys, deps, processEnvironment());
    // The HTTPS client with its connections ends here, before the command
    // starts in this process's place.
    sys.reset();
    if (plan.exitStatus) return *plan.exitStatus;
    // The command gets the terminal as a pipe would have left it, and no
    // thread of ours at the exec.
    if (status) status->finish();
    return execCommand(cl.command, plan.variables, writeStderr);
  }
  int exitStatus = runSequence(cl, *sys, deps);
  if (status) status->finish();
  return exitStatus;
}
