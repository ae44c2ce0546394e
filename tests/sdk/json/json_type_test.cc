#include "json/json_type.h"

#include <gtest/gtest.h>

namespace cfg {
namespace {

TEST(JsonType, NamesTheTypeOfEveryValue) {
  struct Case {
    JsonValue v;
    std::string_view name, phrase;
  } cases[] = {
      {JsonValue(), "null", "null"},
      {JsonValue(true), "bool", "a boolean"},
      {JsonValue(-1), "number", "a number"},
      {JsonValue(1u), "number", "a number"},
      {JsonValue(1.5), "number", "a number"},
      {JsonValue("s"), "string", "a string"},
      {JsonValue::array(), "array", "an array"},
      {JsonValue::object(), "object", "an object"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonKind(c.v), c.name) << c.v.dump();
    EXPECT_EQ(jsonTypePhrase(jsonTypeOf(c.v)), c.phrase) << c.v.dump();
  }
  EXPECT_EQ(jsonTypeName(JsonType::kInteger), "integer");
  EXPECT_EQ(jsonTypePhrase(JsonType::kInteger), "an integer");
}

TEST(JsonType, AnIntegerIsAWholeNumberAsWritten) {
  for (std::string_view text : {"0", "-7", "18446744073709551615"}) {
    EXPECT_TRUE(jsonHasType(*parseJson(text), JsonType::kInteger)) << text;
    EXPECT_TRUE(jsonHasType(*parseJson(text), JsonType::kNumber)) << text;
  }
  for (std::string_view text : {"1.0", "1e3", "\"1\"", "true", "null"}) {
    EXPECT_FALSE(jsonHasType(*parseJson(text), JsonType::kInteger)) << text;
  }
}

}  // namespace
}  // namespace cfg
