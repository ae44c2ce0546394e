#include "json/write.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace cfg {
namespace {

TEST(JsonQuote, EscapesWhatJsonNeedsAndKeepsTheRest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"a\nb\r\tc", R"("a\nb\r\tc")"},
      {std::string("nul\0x\x01\x1f", 7), R"("nul\u0000x\u0001\u001f")"},
      {"$(x) `y` 'z' /", R"("$(x) `y` 'z' /")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91\""},
      // Not UTF-8: each bad byte becomes U+FFFD, the good ones stay.
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},
  };
  for (const auto& [text, literal] : cases) {
    EXPECT_EQ(jsonQuote(text), literal) << text;
  }
}

}  // namespace
}  // namespace cfg
