#include "references/secret_uri_form.h"

namespace cfg {

namespace {

constexpr std::string_view kPrefix = "@Microsoft.KeyVault(SecretUri=";
constexpr std::string_view kScheme = "https://";

}  // namespace

std::optional<std::string_view> matchSecretUriForm(std::string_view value) {
  // The prefix ends in "=", so a value that has it and ends in ")" is
  // longer than the prefix.
  if (!value.starts_with(kPrefix) || !value.ends_with(')')) return std::nullopt;
  std::string_view uri = value.substr(kPrefix.size(), value.size() - kPrefix.size() - 1);
  // Any byte after the scheme, also one that is not UTF-8, but a line feed.
  if (uri.size() <= kScheme.size() || !uri.starts_with(kScheme)) return std::nullopt;
  if (uri.find('\n') != std::string_view::npos) return std::nullopt;
  return uri;
}

}  // namespace cfg
