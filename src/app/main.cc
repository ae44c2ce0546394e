// cfgpull: exports an Azure App Service web app's settings to a dotenv file,
// or starts a command with them in its environment.
// The entry point makes the run's one System (the real outside world) and
// its output, and goes through the run's steps.
#include <malloc.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "app/active_cloud.h"
#include "app/diagnostics.h"
#include "app/process_steps.h"
#include "app/run_command.h"
#include "app/run_output.h"
#include "app/run_sequence.h"
#include "app/system.h"
#include "app/version.h"
#include "cli/command_line.h"
#include "cli/output.h"
#include "core/cloud.h"
#include "core/console.h"
#include "core/environment.h"
#include "core/log.h"
#include "core/termination.h"

// GnuTLS is loaded only because Debian's libcurl links librtmp, and cfgpull
// never speaks RTMP. Its library constructor would still set up its whole
// crypto back end (CPU features, random generator, priorities, PKCS#11) at
// load, some 0.7 MiB and a few milliseconds; this definition, exported by
// the link, is the hook GnuTLS's manual documents (GNUTLS_SKIP_GLOBAL_INIT)
// for leaving that out. Nothing here calls GnuTLS.
extern "C" int _gnutls_global_init_skip() { return 1; }

namespace {

// What the process sets up before it reads its command line.
void prepareProcess() {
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
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cfg;
  prepareProcess();
  CommandLine cl = acceptCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                     releaseVersion, buildNumber, consoleOutput());
  if (cl.exitStatus) return *cl.exitStatus;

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
  RunOutput out(!cl.statusLine, sys->env);
  // Before the first request, and before any thread could log.
  setLogListener(diagnosticsListener(sys->env.lookup("AZURE_LOG_LEVEL"), cl.verbose, out.writeErr(),
                                     sys->now));
  const RunDeps deps = processSteps(cl, out);

  if (cl.subcommand != Subcommand::kRun) {
    int exitStatus = runSequence(cl, *sys, deps);
    out.finish();
    return exitStatus;
  }
  CommandPlan plan = planCommand(cl, *sys, deps, processEnvironment());
  // The HTTPS client with its connections ends here, before the command
  // starts in this process's place.
  sys.reset();
  if (plan.exitStatus) return *plan.exitStatus;
  // The command gets the terminal as a pipe would have left it, and no
  // thread of ours at the exec.
  out.finish();
  return execCommand(cl.command, plan.variables, writeStderr);
}
