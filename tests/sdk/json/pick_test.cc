#include "json/pick.h"

#include <gtest/gtest.h>

namespace cfg {
namespace {

// The text of each picked string member, "-" where none was picked.
std::vector<std::string> picked(std::string_view text, JsonRules rules) {
  Result<JsonValue> doc = parseJson(text);
  EXPECT_TRUE(doc.ok()) << text;
  auto got =
      pickMembers(*doc, {{"code", JsonType::kString}, {"message", JsonType::kString}}, rules);
  EXPECT_TRUE(got.ok()) << text;
  std::vector<std::string> out;
  for (const JsonValue* v : *got) out.push_back(v ? v->get<std::string>() : "-");
  return out;
}

TEST(PickMembers, NamesMatchByTheRule) {
  using Texts = std::vector<std::string>;
  constexpr JsonRules kExact{JsonNames::kExact, JsonWrongType::kReadsAsMissing};
  constexpr JsonRules kFolded{JsonNames::kExactThenFolded, JsonWrongType::kReadsAsMissing};
  EXPECT_EQ(picked(R"({"code":"c","message":"m"})", kExact), (Texts{"c", "m"}));
  EXPECT_EQ(picked(R"({"Code":"c","MESSAGE":"m"})", kExact), (Texts{"-", "-"}));
  EXPECT_EQ(picked(R"({"Code":"c","MESSAGE":"m"})", kFolded), (Texts{"c", "m"}));
  // The last of repeated keys counts; null is absent.
  EXPECT_EQ(picked(R"({"code":"a","code":"b","message":null})", kExact), (Texts{"b", "-"}));
  EXPECT_EQ(picked(R"({"code":1,"message":{"x":"y"}})", kExact), (Texts{"-", "-"}));
  EXPECT_EQ(picked(R"(["code","message"])", kExact), (Texts{"-", "-"}));
}

TEST(PickMembers, AWrongTypeFailsNamingTheMember) {
  Result<JsonValue> doc = parseJson(R"({"n":1,"when":"soon"})");
  auto got = pickMembers(*doc, {{"n", JsonType::kInteger}, {"when", JsonType::kInteger}},
                         {JsonNames::kExact, JsonWrongType::kFails}, "attributes.");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "member \"attributes.when\" is not an integer");
}

TEST(StringMember, OnlyAStringOfExactlyThatName) {
  Result<JsonValue> doc = parseJson(R"({"error":"e","Message":"m","n":1})");
  ASSERT_NE(stringMember(*doc, "error"), nullptr);
  EXPECT_EQ(*stringMember(*doc, "error"), "e");
  EXPECT_EQ(stringMember(*doc, "message"), nullptr);
  EXPECT_EQ(stringMember(*doc, "n"), nullptr);
  EXPECT_EQ(stringMember(JsonValue("error"), "error"), nullptr);
}

}  // namespace
}  // namespace cfg
