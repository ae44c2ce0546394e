// Recognises a setting value that is a Key Vault reference by secret URI,
// "@Microsoft.KeyVault(SecretUri=https://...)", and finds the URI: the
// prefix and "https://" exactly, at least one more byte, the final ")", and
// no line feed anywhere. Pure; safe from any thread.
#pragma once

#include <optional>
#include <string_view>

namespace cfg {

// The secret URI when the whole of `value` is a reference in this form (a
// view into `value`, from "https://" up to the final ")").
std::optional<std::string_view> matchSecretUriForm(std::string_view value);

}  // namespace cfg
