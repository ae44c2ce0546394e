// Counting the references that stayed unresolved after resolution, and the
// lines that say so: the --strict failures (also for values the output
// cannot carry) and the --verbose closing count.
// Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <string>

#include "record/setting.h"

namespace cfg {

struct ReferenceCount {
  size_t references = 0;  // records that read as references, unreadable ones included
  size_t unresolved = 0;  // of those, the ones that kept their text (errMsg set)
  bool keyVault = false;  // the services the references name
  bool appConfiguration = false;
};

ReferenceCount countReferences(const SettingList& records);

// "Failed to resolve 2 of 3 Key Vault references; nothing was written to
// .env\n"; the references are named "App Configuration" or "Key Vault and
// App Configuration" references when such are among them.
std::string strictFailureLine(const ReferenceCount& count, const std::string& path);

// "Failed to resolve 2 of 3 Key Vault references; the command was not
// started\n", the references named as above.
std::string strictCommandFailureLine(const ReferenceCount& count);

// The --strict failure for values the output cannot carry (each named by
// its skip line before): "Failed to carry 1 of 4 settings; " + `outcome`
// ("nothing was written to .env", "the command was not started").
std::string strictSkipFailureLine(size_t skipped, size_t total, const std::string& outcome);

// "2 of 3 Key Vault references were not resolved and kept the reference
// text\n", the references named as above.
std::string unresolvedLine(const ReferenceCount& count);

}  // namespace cfg
