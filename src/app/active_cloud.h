// Chooses the Azure cloud a run talks to: the one --cloud names, else the
// Azure CLI's active cloud (`[cloud]` `name = ...` in the file `config` of
// its directory, which `az cloud set` writes, or AZURE_CLOUD_NAME over it:
// app/azure_cli_config.h), else AzureCloud. Only reads the environment and
// that file. Safe from any thread.
#pragma once

#include <string_view>

#include "app/azure_cli_dir.h"
#include "core/cloud.h"
#include "core/environment.h"
#include "core/result.h"

namespace cfg {

// `flag` is --cloud's value, empty when not given; the command line has
// refused unknown names, and the file is then not read. Without it the
// CLI's configuration decides:
//  - no home directory, no directory or no file, no `name` in the file's
//    `[cloud]` section, or an empty name: AzureCloud;
//  - a file that cannot be read or that az refuses, or a name other than
//    the three as az spells them (az compares exactly), fails ("cannot
//    read PATH: ...", "cannot parse PATH: line N: ...", "the Azure CLI's
//    active cloud "X" in PATH is not one of ..."), since guessing
//    AzureCloud would send the sign-in to another cloud than the one the
//    user chose; --cloud still decides.
Result<const Cloud*> chooseCloud(std::string_view flag, const Environment& env,
                                 const PasswordHome& passwordHome);

}  // namespace cfg
