#include "url/url_text.h"

#include <gtest/gtest.h>

namespace cfg {
namespace {

TEST(UrlWithoutQuery, KeepsSchemeHostAndPathOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"https://management.azure.com/subscriptions/s/list?api-version=2021-03-01",
       "https://management.azure.com/subscriptions/s/list"},
      {"https://v.vault.azure.net:8443/secrets/a%2Fb/?api-version=7.6",
       "https://v.vault.azure.net:8443/secrets/a%2Fb/"},
      {"https://user:pass@host/p#frag", "https://host/p"},
      {"https://user:p@ss@host?x", "https://host"},
      {"https://host?q=1", "https://host"},
      {"https://host#f?x", "https://host"},
      {"http://[::1]:8080/p?q", "http://[::1]:8080/p"},
      {"https://host/a@b/c", "https://host/a@b/c"},
      {"not a url?secret", "not a url"},
  };
  for (const Case& c : cases) EXPECT_EQ(urlWithoutQuery(c.in), c.out) << c.in;
}

TEST(IsHttpsUrl, WantsTheSchemeInAnyCaseAndSomethingAfterIt) {
  for (std::string_view yes : {"https://h", "HTTPS://h/p", "hTtPs://[::1]"}) {
    EXPECT_TRUE(isHttpsUrl(yes)) << yes;
  }
  for (std::string_view no : {"https://", "http://h", "https:/h", " https://h", "httpsx://h", ""}) {
    EXPECT_FALSE(isHttpsUrl(no)) << no;
  }
}

}  // namespace
}  // namespace cfg
