// A setting value read as a reference: any bytes, in the public cloud.
// Properties: the exact SecretUri form is the prefix, "https://", at least
// one byte that is not a line feed, and the final ")", and the reader reads
// it so; a store reference always names an https origin under the suffix,
// a reference by name always a Key Vault name.
#include "core/cloud.h"
#include "input.h"
#include "references/reference_reader.h"
#include "references/secret_uri_form.h"

namespace {

// The form by its definition, spelled out apart from the reader's checks.
bool isSecretUriForm(std::string_view value) {
  constexpr std::string_view prefix = "@Microsoft.KeyVault(SecretUri=https://";
  return value.size() >= prefix.size() + 2 && value.substr(0, prefix.size()) == prefix &&
         value.back() == ')' && value.find('\n') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cfg;
  std::string_view value = fuzz::text(data, size);
  std::optional<std::string_view> uri = matchSecretUriForm(value);
  fuzz::require(uri.has_value() == isSecretUriForm(value), "the form is found exactly");
  if (uri) {
    fuzz::require(uri->data() == value.data() + 30 && uri->size() == value.size() - 31,
                  "the URI runs from the scheme to the last byte but one");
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
