#include "json/rewrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cfg {
namespace {

std::string roundTrip(std::string_view text, size_t maxDepth = 64) {
  Result<JsonValue> v = parseJsonForRewrite(text, maxDepth);
  if (!v.ok()) return "error: " + v.error().message();
  return dumpJsonForRewrite(*v);
}

// Numbers come back exactly as they were written, whatever a double or a
// 64-bit integer would make of them.
TEST(JsonRewrite, NumbersKeepTheirText) {
  for (std::string number :
       {"123456789012345678901234567890", "-123456789012345678901234567890", "1.0", "1E2", "1e-7",
        "-0", "-0.0", "0", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
        "-9223372036854775809", "0.1000000000000000055511151231257827", "2.5e+10"}) {
    EXPECT_EQ(roundTrip("[" + number + "]"), "[\n  " + number + "\n]") << number;
  }
}

// Everything else is written as nlohmann::json::dump(2) writes it.
TEST(JsonRewrite, WritesAsTheLibraryDumpsIndented) {
  const std::vector<std::string> docs = {
      R"({"a": {"b": [true, false, null, "x\"y\\z\u0001"], "c": {}, "d": []}, "e": "caf\u00e9"})",
      R"([[], {}, [[1]], "\ud83d\ude00"])",
      "\"top\"",
      "null",
  };
  for (const std::string& doc : docs) {
    std::string want = JsonValue::parse(doc).dump(2, ' ', false);
    EXPECT_EQ(roundTrip(doc), want) << doc;
  }
  // Bytes that are not UTF-8, set by the caller, are replaced as dump does.
  JsonValue v = JsonValue::object();
  v["k"] = std::string(
      "a\xFF"
      "b");
  EXPECT_EQ(dumpJsonForRewrite(v),
            "{\n  \"k\": \"a\xEF\xBF\xBD"
            "b\"\n}");
}

TEST(JsonRewrite, ARepeatedKeyKeepsItsFirstPlaceAndLastValue) {
  EXPECT_EQ(roundTrip(R"({"a": 1, "b": 2, "a": 3})"), "{\n  \"a\": 3,\n  \"b\": 2\n}");
}

TEST(JsonRewrite, NestingIsBounded) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(roundTrip(nested(3), 3), "[\n  [\n    []\n  ]\n]");
  EXPECT_EQ(roundTrip(nested(4), 3), "error: nested deeper than 3 levels");
  EXPECT_EQ(roundTrip("{\"a\": {\"b\": {\"c\": {}}}}", 3), "error: nested deeper than 3 levels");
  // Far beyond any bound, and refused as soon as the bound is passed.
  EXPECT_EQ(roundTrip(std::string(100000, '['), 64), "error: nested deeper than 64 levels");
}

TEST(JsonRewrite, WhatTheParserRefuses) {
  for (std::string text : {"", "{", "[1,]", "{} x", "[\"\xFF\"]", "// c\n{}", "1e400", "NaN"}) {
    Result<JsonValue> v = parseJsonForRewrite(text, 64);
    EXPECT_FALSE(v.ok()) << text;
  }
}

TEST(JsonRewrite, OnlyNumbersReadAsNumberText) {
  Result<JsonValue> v = parseJsonForRewrite(R"([1, "1", true])", 64);
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(isNumberText((*v)[0]));
  EXPECT_FALSE(isNumberText((*v)[1]));
  EXPECT_FALSE(isNumberText((*v)[2]));
}

}  // namespace
}  // namespace cfg
