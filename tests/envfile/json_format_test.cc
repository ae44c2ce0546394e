#include "envfile/json_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cfg {
namespace {

TEST(BuildJsonContent, OneObjectInTheGivenOrderEndingInOneLineFeed) {
  EXPECT_EQ(buildJsonContent({}), "{}\n");
  SettingList settings = {
      {"B", "2", false, ""}, {"A", "x\"y", true, "failed"}, {"a=b c", "", false, ""}};
  EXPECT_EQ(buildJsonContent(settings),
            "{\n  \"B\": \"2\",\n  \"A\": \"x\\\"y\",\n  \"a=b c\": \"\"\n}\n");
}

}  // namespace
}  // namespace cfg
