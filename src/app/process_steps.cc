#include "app/process_steps.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/subscription.h"
#include "app/version.h"
#include "envfile/atomic_write.h"
#include "envfile/stdout_write.h"
#include "identity/default_azure_credential.h"
#include "references/resolve_secrets.h"

namespace cfg {

RunDeps processSteps(const CommandLine& args, RunOutput& out) {
  StatusLine* status = out.statusLine();
  RunDeps deps;
  deps.detectSubscription = [](const System& sys, const std::string& flag) {
    return flag.empty() ? detectSubscription(sys) : chosenSubscription(flag, sys);
  };
  deps.newCredential = [status](const System& sys) {
    CredentialOptions options;
    if (status) {
      options.asking = [status](std::string_view source) { status->setSigningIn(source); };
    }
    return newDefaultAzureCredential(sys, std::move(options));
  };
  deps.resolveSecrets = [verbose = args.verbose, quiet = args.quiet, status](
                            const Context& ctx, const System& sys,
                            const std::shared_ptr<TokenCredential>& credential,
                            SettingList& records, const RecordLineWriter& writeLine) {
    ResolveOptions options;
    options.explain = verbose;
    options.writeRecordLine = writeLine;
    if (quiet) options.writeRecordLine = [](const Setting&, std::string_view) {};
    if (status) {
      options.progress = [status](size_t done, size_t total) { status->setResolving(done, total); };
    }
    resolveSecrets(ctx, sys, *credential, records, options);
  };
  deps.writeFile = [](const System& sys, const std::string& path, std::string_view content) {
    return atomicWrite(path, content, systemEnvWriteOps(sys.random));
  };
  deps.writeStdout = [](std::string_view content) { return writeStdoutContent(content); };
  deps.writeErr = out.writeErr();
  if (status) deps.status = [status](std::string_view text) { status->setPhase(text); };
  deps.userAgent = std::string("cfgpull/") + releaseVersion + "+" + buildNumber;
  return deps;
}

}  // namespace cfg
