// A setting value read as a reference: any bytes, in the public cloud.
// Properties: the exact SecretUri form is found as RE2 finds it with the
// pattern the form was first defined by, and read by the reader; a store
// reference always names an https origin under the suffix, a reference by
// name always a Key Vault name.
#include <re2/re2.h>

#include "core/cloud.h"
#include "input.h"
#include "references/reference_reader.h"
#include "references/secret_uri_form.h"

namespace {

// Byte-wise: "." takes any byte but a line feed. Without multi-line mode
// "^" and "$" match only at the very start and end of the text.
const RE2& definingPattern() {
  static const RE2 pattern = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return RE2(R"(^@Microsoft\.KeyVault\(SecretUri=(https://.+)\)$)", options);
  }();
  return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cfg;
  std::string_view value = fuzz::text(data, size);
  re2::StringPiece captured;
  const bool matches = RE2::FullMatch(value, definingPattern(), &captured);
  std::optional<std::string_view> uri = matchSecretUriForm(value);
  fuzz::require(matches == uri.has_value(), "the form accepts what the pattern accepts");
  if (uri) {
    fuzz::require(uri->data() == captured.data() && uri->size() == captured.size(),
                  "the form finds the pattern's capture");
  }
  std::optional<Reference> ref = readReference(value, publicCloud());
  if (uri) {
    const auto* byUri = ref ? std::get_if<SecretUriReference>(&*ref) : nullptr;
    fuzz::require(byUri && byUri->secretUri == *uri, "the exact form reads as it is found");
  }
  if (!ref) return 0;
  if (const auto* store = std::get_if<AppConfigReference>(&*ref)) {
    std::string lower;
    for (char c : store->endpoint) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    fuzz::require(lower.starts_with("https://") && lower.ends_with(".azconfig.io") &&
                      lower.find_first_of("/?#@:", 8) == std::string::npos,
                  "a store is an https host under the suffix");
  }
  if (const auto* byName = std::get_if<VaultNameReference>(&*ref)) {
    fuzz::require(isVaultName(byName->vaultName), "a vault is named by a Key Vault name");
  }
  return 0;
}
