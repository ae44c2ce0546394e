#include "identity/encoding.h"

#include <gtest/gtest.h>

namespace cfg {
namespace {

TEST(Base64, StandardAndUrlSafeForms) {
  std::string bytes("\xfb\xff\xbf", 3);
  EXPECT_EQ(base64Encode(bytes), "+/+/");
  EXPECT_EQ(base64UrlEncode(bytes), "-_-_");
  EXPECT_EQ(base64Encode("ab"), "YWI=");
  EXPECT_EQ(base64UrlEncode("ab"), "YWI");  // no padding
  EXPECT_EQ(base64Encode(""), "");
}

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
