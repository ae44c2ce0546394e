#include "json/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cfg {
namespace {

struct SyntaxCase {
  std::string text;
  std::string error;  // empty: accepted
};

TEST(ParseJson, SyntaxRules) {
  const std::vector<SyntaxCase> cases = {
      {"{}", ""},
      {" \t\r\n{} \t\r\n", ""},
      {"null", ""},
      {"", "unexpected end of JSON input"},
      {" \n", "unexpected end of JSON input"},
      {"tru", "unexpected end of JSON input"},
      {"{\"a\": [1, 2", "unexpected end of JSON input"},
      {"\"open", "unexpected end of JSON input"},
      {"{}x", "invalid character 'x' at offset 2"},
      {"{} {}", "invalid character '{' at offset 3"},
      {"{}\f", "invalid character '\\x0c' at offset 2"},
      {"\v{}", "invalid character '\\x0b' at offset 0"},
      {"\xC2\xA0{}", "invalid character '\\xc2' at offset 0"},
      {"{\"a\":1,}", "invalid character '}' at offset 7"},
      {"[1,]", "invalid character ']' at offset 3"},
      {"{'a':1}", "invalid character '\\'' at offset 1"},
      {"// note\n{}", "invalid character '/' at offset 0"},
      {"01", "invalid character '1' at offset 1"},
      {"\"a\nb\"", "invalid character '\\n' at offset 2"},
      {"[1, -1e400]", "number out of range at offset 4"},
      {"[1e308, 1.7976931348623157e308]", ""},
      // The parser would skip a byte-order mark on its own.
      {"\xEF\xBB\xBF{}", "invalid character '\\xef' at offset 0"},
      // Offsets count bytes of the text as given, also after a bad byte.
      {"\xFF{}", "invalid character '\\xff' at offset 0"},
      {"[\"\xFF\xFE\"] x", "invalid character 'x' at offset 7"},
  };
  for (const auto& c : cases) {
    Result<JsonValue> r = parseJson(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.text << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
  }
}

TEST(ParseJson, StringsReadBadTextAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
      {"\"a\xFF"
       "b\"",
       "a" + fffd + "b"},
      {"\"a\xC3\"", "a" + fffd},                   // cut short
      {"\"\xC0\xAF\"", fffd + fffd},               // overlong
      {"\"\xED\xA0\x80\"", fffd + fffd + fffd},    // encoded surrogate
      {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},  // a proper pair
      {"\"\\ud800\"", fffd},
      {"\"\\uDC00x\"", fffd + "x"},
      {"\"\\ud800\\u0041\"", fffd + "A"},
      {"\"\\ud800\\ud83d\\ude00\"", fffd + "\xF0\x9F\x98\x80"},
      {"\"\\\\ud800\"", "\\ud800"},  // an escaped backslash
      {"\"\\\"\xFF\"", "\"" + fffd},
  };
  for (const auto& [text, want] : cases) {
    Result<JsonValue> r = parseJson(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error().message();
    EXPECT_EQ(r->get<std::string>(), want) << text;
  }
  Result<JsonValue> keyed = parseJson("{\"k\xFF\": 1}");
  ASSERT_TRUE(keyed.ok());
  EXPECT_EQ(jsonMembers(*keyed).front().first, "k" + fffd);
}

TEST(ParseJson, ObjectsKeepRepeatedKeysInOrder) {
  Result<JsonValue> r = parseJson(R"({"a": 1, "b": {"c": [true, null]}, "a": "x"})");
  ASSERT_TRUE(r.ok());
  const JsonMembers& m = jsonMembers(*r);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].first, "a");
  EXPECT_EQ(m[0].second, 1);
  EXPECT_EQ(m[1].first, "b");
  EXPECT_EQ(m[1].second.dump(), R"({"c":[true,null]})");
  EXPECT_EQ(m[2].first, "a");
  EXPECT_EQ(m[2].second, "x");
}

TEST(JsonMember, TheLastMemberOfExactlyThatKey) {
  Result<JsonValue> r = parseJson(R"({"a": 1, "A": 2, "a": 3, "\u0061b": 4})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*jsonMember(*r, "a"), 3);
  EXPECT_EQ(*jsonMember(*r, "A"), 2);
  EXPECT_EQ(*jsonMember(*r, "ab"), 4);
  EXPECT_EQ(jsonMember(*r, "b"), nullptr);
}

TEST(ParseJson, DeepNestingNeitherOverflowsNorLeaks) {
  const size_t depth = 100000;
  std::string text(depth, '[');
  text.append(depth, ']');
  EXPECT_TRUE(parseJson(text).ok());
  text.pop_back();
  EXPECT_FALSE(parseJson(text).ok());
}

// Members after a deep one make the object's member list grow, which once
// copied the deep value recursively.
TEST(ParseJson, DeepMembersAmongOthersAreKept) {
  const size_t depth = 100000;
  auto repeat = [](std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out.append(s);
    return out;
  };
  const std::vector<std::string> deep = {
      std::string(depth, '[') + std::string(depth, ']'),
      repeat("{\"k\":", depth) + "1" + std::string(depth, '}'),
      repeat("{\"k\":", depth) + "1" + repeat(",\"z\":0}", depth),
  };
  for (size_t i = 0; i < deep.size(); ++i) {
    std::string text = "{\"first\":1,\"x\":" + deep[i] + ",\"b\":2,\"c\":3,\"d\":[4],\"e\":5}";
    Result<JsonValue> r = parseJson(text);
    ASSERT_TRUE(r.ok()) << "case " << i << ": " << r.error().message();
    const JsonMembers& m = jsonMembers(*r);
    ASSERT_EQ(m.size(), 6u) << "case " << i;
    EXPECT_EQ(m[0].second, 1);
    EXPECT_EQ(m[5].first, "e");
    EXPECT_EQ(m[5].second, 5);
  }
}

}  // namespace
}  // namespace cfg
