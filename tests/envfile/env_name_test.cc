#include "envfile/env_name.h"

#include <gtest/gtest.h>

#include <string>

namespace cfg {
namespace {

TEST(EnvLineCanHoldName, RefusesOnlyWhatBreaksTheLine) {
  using namespace std::string_literals;
  for (std::string bad : {""s, "A\nINJECTED"s, "A\rB"s, "A\0B"s, "A=B"s, "="s, "\n"s}) {
    EXPECT_FALSE(envLineCanHoldName(bad)) << testing::PrintToString(bad);
  }
  // Odd but carried by the line as they are.
  for (std::string good : {"A"s, "a b"s, "A\tB"s, "\x1b[31m"s, "caf\xc3\xa9"s, "#x"s, "\"q\""s}) {
    EXPECT_TRUE(envLineCanHoldName(good)) << testing::PrintToString(good);
  }
}

}  // namespace
}  // namespace cfg
