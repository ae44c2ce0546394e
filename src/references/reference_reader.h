// Reads a setting value as a reference, in any of the forms App Service
// resolves: a Key Vault secret by URI or by vault name, or an App
// Configuration key-value. A value in the exact SecretUri form is read as
// matchSecretUriForm finds it; a value that has a reference's
// prefix and final ")" but cannot be read is an UnreadableReference with
// the reason. Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/cloud.h"
#include "record/reference.h"

namespace cfg {

// Nothing when `value` is not a reference at all (plain config).
//
// Inside the parentheses, parameters are separated by ";" and written
// NAME=VALUE; names match without letter case and in any order, spaces
// around ";" and "=" are ignored, and a final ";" is
// allowed. Every parameter must be known, given once and not empty. The
// prefixes themselves are matched exactly as App Service documents them.
std::optional<Reference> readReference(std::string_view value, const Cloud& cloud);

// "https://<name, lower case><the cloud's Key Vault suffix>": the vault
// origin of a reference by name.
std::string vaultOrigin(std::string_view vaultName, const Cloud& cloud);

// Whether `name` is a Key Vault name: 3 to 24 ASCII letters, digits and
// hyphens, starting with a letter, ending with a letter or digit, without
// two hyphens in a row.
bool isVaultName(std::string_view name);

}  // namespace cfg
