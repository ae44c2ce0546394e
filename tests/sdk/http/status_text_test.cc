#include "http/status_text.h"

#include <gtest/gtest.h>

namespace cfg {
namespace {

TEST(StatusText, StandardPhrasesOnly) {
  struct Case {
    int code;
    std::string_view text;
  } cases[] = {
      {100, "Continue"},
      {200, "OK"},
      {404, "Not Found"},
      {429, "Too Many Requests"},
      {511, "Network Authentication Required"},
      {0, ""},
      {299, ""},
      {599, ""},
      {-1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(statusText(c.code), c.text) << c.code;
}

TEST(StatusLineFor, TheGivenReasonElseTheStandardOneElseTheCode) {
  EXPECT_EQ(statusLineFor(404, ""), "404 Not Found");
  EXPECT_EQ(statusLineFor(404, "Nope"), "404 Nope");
  EXPECT_EQ(statusLineFor(599, ""), "599");
}

}  // namespace
}  // namespace cfg
