// The Azure CLI's directory and the reading of the files it keeps there
// (azureProfile.json, config): $AZURE_CONFIG_DIR when that is set and not
// empty, else ~/.azure. Safe from any thread (nothing is shared between calls).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/environment.h"
#include "core/result.h"

namespace cfg {

// The current user's home directory from the password database.
using PasswordHome = std::function<Result<std::string>()>;
Result<std::string> passwordDatabaseHome();

// $AZURE_CONFIG_DIR when set and not empty, else <home>/.azure; the home
// directory is $HOME, or `passwordHome` when $HOME is unset or empty, and
// only asked for then. Fails with "$HOME is not defined and ..." when
// neither gives one.
Result<std::string> azureCliDirectory(const Environment& env, const PasswordHome& passwordHome);

// The file's whole content, failing with "open PATH: ...", "read PATH: ..."
// or "read PATH: larger than LIMIT bytes"; a named pipe, a socket or a
// device is refused unread ("open PATH: not a regular file") rather than
// waited on. When open fails and `openErrno` is given, it receives the errno.
Result<std::string> readWholeFile(const std::string& path, size_t limit, int* openErrno = nullptr);

}  // namespace cfg
