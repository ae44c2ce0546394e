// The run sequence: one export from an accepted command line to the exit
// status. Finds the subscription, makes the run context and credential,
// lists the web app's (or slot's) settings and, when asked, its connection
// strings, resolves Key Vault references, writes the output and prints the
// summary. The same resolution leads, for `cfgpull run`, to a command's
// start instead of the write. Runs on the calling thread; call once per
// process (it registers the console interrupt).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/system.h"
#include "app/unresolved.h"
#include "arm/web_apps_client.h"
#include "cli/command_line.h"
#include "core/context.h"
#include "core/result.h"
#include "core/token_credential.h"
#include "record/setting.h"

namespace cfg {

// The steps of the run that tests replace, and where its lines go. The
// outside world comes in through the System, which each step is given.
// A progress line of the resolution, with the record it is about; called
// from any resolution's thread.
using RecordLineWriter = std::function<void(const Setting& record, std::string_view line)>;

struct RunDeps {
  // The subscription --subscription names (`flag`), or, when it is empty,
  // the one the environment or the Azure CLI's profile gives.
  std::function<Result<std::string>(const System&, const std::string& flag)> detectSubscription;
  std::function<Result<std::shared_ptr<TokenCredential>>(const System&)> newCredential;
  // Resolves every reference record in place, each progress line through
  // `writeLine`; returns when all have ended.
  std::function<void(const Context&, const System&, const std::shared_ptr<TokenCredential>&,
                     SettingList&, const RecordLineWriter& writeLine)>
      resolveSecrets;
  // The content, put at a path (envfile/atomic_write.h), or on stdout.
  std::function<Status(const System&, const std::string& path, std::string_view content)> writeFile;
  std::function<Status(std::string_view content)> writeStdout;
  std::function<void(std::string_view)> writeErr;
  // Optional: what the run waits for now, for a status line ("listing app
  // settings"); the empty text once there is nothing more to wait for.
  std::function<void(std::string_view)> status;
  std::string userAgent;  // sent to Resource Manager, "cfgpull/<version>+<build>"
  // The run context's deadline; the tool always uses 120 seconds.
  std::chrono::nanoseconds deadline = std::chrono::seconds(120);
};

// Returns the process's exit status; prints every message itself.
int runSequence(const CommandLine& args, const System& sys, const RunDeps& deps);

// Why the run's end cannot carry a setting of this name; nullopt when it can.
using NameRule = std::function<std::optional<std::string>(const Setting&)>;

// One app's (or slot's) settings as listed, made into records: the
// listing's lines written, and how many records are references to resolve.
struct ListedSettings {
  bool failed = false;      // its failure line written
  bool noSettings = false;  // "No app settings found" written
  SettingList records;
  size_t resolvable = 0;
};

// Lists the settings (and, with --connection-strings, the connection
// strings) of `args`' app and makes the records, every line through
// `writeErr`; `status`, when set, is told what is waited for.
ListedSettings listSettings(const Context& ctx, const WebAppsClient& client,
                            const CommandLine& args, const NameRule& refuseName, const Cloud& cloud,
                            const std::function<void(std::string_view)>& writeErr,
                            const std::function<void(std::string_view)>& status);

// Records whose value is (or was to be) a Key Vault secret.
size_t countSecrets(const SettingList& records);

// "\nWrote 3 settings (2 config, 1 secrets) to PATH\n".
std::string summaryLine(size_t settings, size_t secrets, const std::string& target);

// What the resolution leaves to the run's end.
struct Resolution {
  // Set when the run ended before the records, with its message printed.
  std::optional<int> exitStatus;
  bool noSettings = false;  // no settings map ("No app settings found" printed)
  // The settings `refuseName` let through, in byte order of their names,
  // references resolved or left with their text.
  SettingList records;
  // The references among them: how many, how many kept their text, and
  // the services they name.
  ReferenceCount references;
  size_t secrets = 0;  // records whose value is (or was to be) a Key Vault secret
  // Ends the run context: its interrupt registration and deadline timer.
  Release release;
};

// The part both ends share: subscription, sign-in, listings, the records
// and their progress lines, resolution.
Resolution resolveSettings(const CommandLine& args, const System& sys, const RunDeps& deps,
                           const NameRule& refuseName);

// How `cfgpull run` goes on once the settings are resolved.
struct CommandPlan {
  // Set when the run ends here, with its message printed: the command is
  // not started.
  std::optional<int> exitStatus;
  // Otherwise the command's environment: `inherited` plus the settings.
  std::vector<std::string> variables;
};

// `cfgpull run` up to the command's start: the resolution, then, instead of
// the write, the command's environment (app/run_command.h) and the line that
// says so. Nothing goes to disk. The run context is released, and nothing
// of the run but `sys` still holds a connection or a credential, when it
// returns: the caller ends `sys` before it starts the command.
CommandPlan planCommand(const CommandLine& args, const System& sys, const RunDeps& deps,
                        const std::vector<std::string>& inherited);

}  // namespace cfg
