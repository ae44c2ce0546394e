#include "envfile/output_format.h"

#include <gtest/gtest.h>

namespace cfg {
namespace {

TEST(ParseOutputFormat, ExactNamesOnly) {
  EXPECT_EQ(parseOutputFormat("dotenv"), OutputFormat::dotenv);
  EXPECT_EQ(parseOutputFormat("json"), OutputFormat::json);
  EXPECT_EQ(parseOutputFormat("shell"), OutputFormat::shell);
  for (const char* name : {"", "JSON", "env", " json", "sh"}) {
    EXPECT_EQ(parseOutputFormat(name), std::nullopt) << name;
  }
}

TEST(BuildContent, RawAppliesToDotenvOnly) {
  SettingList s = {{"A", "a b", false, ""}};
  EXPECT_EQ(buildContent(s, OutputFormat::dotenv, false), "A=\"a b\"\n");
  EXPECT_EQ(buildContent(s, OutputFormat::dotenv, true), "A=a b\n");
  EXPECT_EQ(buildContent(s, OutputFormat::json, true), "{\n  \"A\": \"a b\"\n}\n");
  EXPECT_EQ(buildContent(s, OutputFormat::shell, true), "export A='a b'\n");
}

}  // namespace
}  // namespace cfg
