#include "url/form.h"

#include <gtest/gtest.h>

namespace cfg {
namespace {

TEST(FormEncode, EscapesEverythingButUnreservedCharacters) {
  EXPECT_EQ(formEncode({{"scope", "https://vault.azure.net/.default"}, {"k", "a b&c=d+e%~"}}),
            "scope=https%3A%2F%2Fvault.azure.net%2F.default&k=a%20b%26c%3Dd%2Be%25~");
  EXPECT_EQ(formEncode({{"empty", ""}}), "empty=");
}

TEST(WithQuery, AddsToAnExistingQuery) {
  FormFields f = {{"a", "1"}};
  EXPECT_EQ(withQuery("http://h/p", f), "http://h/p?a=1");
  EXPECT_EQ(withQuery("http://h/p?x=y", f), "http://h/p?x=y&a=1");
  EXPECT_EQ(withQuery("http://h/p?", f), "http://h/p?a=1");
  EXPECT_EQ(withQuery("http://h/p", {}), "http://h/p");
}

}  // namespace
}  // namespace cfg
