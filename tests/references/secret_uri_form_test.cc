#include "references/secret_uri_form.h"

#include <gtest/gtest.h>

#include <string>

namespace cfg {
namespace {

const std::string kPrefix = "@Microsoft.KeyVault(SecretUri=";

struct Case {
  std::string value;
  std::optional<std::string> uri;  // nullopt: not a reference
};

TEST(SecretUriForm, RecognisesWholeValuesOnly) {
  const Case cases[] = {
      {kPrefix + "https://kv.vault.azure.net/secrets/db/)",
       "https://kv.vault.azure.net/secrets/db/"},
      // The shortest reference: one character after "https://".
      {kPrefix + "https://x)", "https://x"},
      {kPrefix + "https://)", std::nullopt},
      // The URI runs to the last ")".
      {kPrefix + "https://kv/secrets/a))", "https://kv/secrets/a)"},
      {kPrefix + "https://kv/s) x)", "https://kv/s) x"},
      // A carriage return inside is matched, a line feed anywhere is not.
      {kPrefix + "https://kv/a\rb)", "https://kv/a\rb"},
      {kPrefix + "https://kv/a\nb)", std::nullopt},
      {kPrefix + "https://kv/a)\n", std::nullopt},
      {kPrefix + "https://kv/a)\r", std::nullopt},
      {"\n" + kPrefix + "https://kv/a)", std::nullopt},
      {" " + kPrefix + "https://kv/a)", std::nullopt},
      {kPrefix + "https://kv/a) ", std::nullopt},
      // Bytes that are not UTF-8 are characters like any other.
      {kPrefix + "https://kv/\xFF\xFE)", "https://kv/\xFF\xFE"},
      {kPrefix + "https://kv/" + std::string(1, '\0') + ")", "https://kv/" + std::string(1, '\0')},
      {kPrefix + "https://\n)", std::nullopt},
      {kPrefix + "http://kv/a)", std::nullopt},
      {kPrefix + "HTTPS://kv/a)", std::nullopt},
      {kPrefix + "Https://kv/a)", std::nullopt},
      {"@microsoft.keyvault(SecretUri=https://kv/a)", std::nullopt},
      {"@Microsoft.KeyVault(secreturi=https://kv/a)", std::nullopt},
      {"@Microsoft_KeyVault(SecretUri=https://kv/a)", std::nullopt},
      {"@Microsoft.KeyVault(VaultName=kv;SecretName=db)", std::nullopt},
      {kPrefix + "https://kv/a", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::optional<std::string_view> uri = matchSecretUriForm(c.value);
    ASSERT_EQ(uri.has_value(), c.uri.has_value());
    if (uri) {
      EXPECT_EQ(*uri, *c.uri);
    }
  }
  EXPECT_EQ((kPrefix + "https://x)").size(), 40u);
}

}  // namespace
}  // namespace cfg
