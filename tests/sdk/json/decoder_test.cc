#include "json/decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cfg {
namespace {

struct Entry {
  std::string id;
  bool isDefault = false;
};

struct Doc {
  std::vector<Entry> entries;
  std::optional<std::string> note;
  std::optional<std::map<std::string, std::optional<std::string>>> props;
  int64_t count = 0;
  double ratio = 0;
};

Status decodeDoc(std::string_view text, Doc& doc) {
  return decodeJson(text, [&](JsonDecoder& d, const JsonValue& v) {
    d.object(v, {
                    {"entries",
                     [&](const JsonValue& m) {
                       d.array(m, doc.entries, [&](const JsonValue& e, Entry& x) {
                         d.object(e, {{"id", &x.id}, {"isDefault", &x.isDefault}});
                       });
                     }},
                    {"note", &doc.note},
                    {"props",
                     [&](const JsonValue& m) {
                       d.optional(m, doc.props, [&](const JsonValue& o, auto& map) {
                         d.map(o, map, [&](const JsonValue& x, std::optional<std::string>& s) {
                           d.optional(x, s,
                                      [&](const JsonValue& y, std::string& t) { d.string(y, t); });
                         });
                       });
                     }},
                    {"count", &doc.count},
                    {"ratio", &doc.ratio},
                });
  });
}

Doc decodeOk(std::string_view text) {
  Doc doc;
  Status s = decodeDoc(text, doc);
  EXPECT_TRUE(s.ok()) << text << ": " << s.error().message();
  return doc;
}

TEST(JsonDecoder, MatchesExactKeyThenIgnoringCaseInDocumentOrder) {
  Doc a = decodeOk(R"({"ENTRIES": [{"Id": "x", "ISDEFAULT": true}], "Note": "n"})");
  ASSERT_EQ(a.entries.size(), 1u);
  EXPECT_EQ(a.entries[0].id, "x");
  EXPECT_TRUE(a.entries[0].isDefault);
  EXPECT_EQ(a.note, "n");

  // Each member in turn; the later one overwrites, exact or folded.
  EXPECT_EQ(decodeOk(R"({"note": "a", "NOTE": "b"})").note, "b");
  EXPECT_EQ(decodeOk(R"({"NOTE": "b", "note": "a"})").note, "a");
  EXPECT_EQ(decodeOk(R"({"note": "a", "x": 1, "note": "c"})").note, "c");

  // An exact key goes to its own field even when a field listed before it
  // matches without case.
  std::string lower, upper;
  Status s = decodeJson(R"({"A": "1", "a": "2"})", [&](JsonDecoder& d, const JsonValue& v) {
    d.object(v, {{"a", &lower}, {"A", &upper}});
  });
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(lower, "2");
  EXPECT_EQ(upper, "1");
}

TEST(JsonDecoder, SkipsUnknownMembersWhateverTheyHold) {
  Doc doc = decodeOk(
      R"({"x": {"entries": 5, "deep": [1, {"y": null}]}, "note": "kept", "entries2": "z", "n": [[]]})");
  EXPECT_EQ(doc.note, "kept");
  EXPECT_TRUE(doc.entries.empty());
}

TEST(JsonDecoder, NullKeepsScalarsAndClearsContainers) {
  Doc doc = decodeOk(
      R"({"entries": [{"id": "a", "isDefault": true}], "note": "n", "count": 3,
          "entries": [{"id": null, "isDefault": null}], "count": null})");
  ASSERT_EQ(doc.entries.size(), 1u);
  EXPECT_EQ(doc.entries[0].id, "a");
  EXPECT_TRUE(doc.entries[0].isDefault);
  EXPECT_EQ(doc.count, 3);

  Doc cleared = decodeOk(R"({"entries": [{}], "note": "n", "props": {}, "entries": null,
                             "note": null, "props": null})");
  EXPECT_TRUE(cleared.entries.empty());
  EXPECT_FALSE(cleared.note.has_value());
  EXPECT_FALSE(cleared.props.has_value());

  Doc elements = decodeOk(R"({"entries": [null, {"id": "b"}]})");
  ASSERT_EQ(elements.entries.size(), 2u);
  EXPECT_EQ(elements.entries[0].id, "");
  EXPECT_FALSE(elements.entries[0].isDefault);
  EXPECT_EQ(elements.entries[1].id, "b");

  EXPECT_TRUE(decodeOk("null").entries.empty());
}

TEST(JsonDecoder, RepeatedArrayDecodesIntoExistingElementsAndTruncates) {
  Doc doc = decodeOk(R"({"entries": [{"id": "a", "isDefault": true}, {"id": "b"}],
                         "entries": [{"id": "c"}]})");
  ASSERT_EQ(doc.entries.size(), 1u);
  EXPECT_EQ(doc.entries[0].id, "c");
  EXPECT_TRUE(doc.entries[0].isDefault);
  EXPECT_TRUE(decodeOk(R"({"entries": [{"id": "a"}], "entries": []})").entries.empty());
}

TEST(JsonDecoder, MapTakesEveryMemberLaterKeysReplacing) {
  Doc doc = decodeOk(R"({"props": {"k": "1", "j": "2", "k": null}, "props": {"m": ""}})");
  ASSERT_TRUE(doc.props.has_value());
  EXPECT_EQ(doc.props->size(), 3u);
  EXPECT_FALSE(doc.props->at("k").has_value());
  EXPECT_EQ(doc.props->at("j"), "2");
  EXPECT_EQ(doc.props->at("m"), "");
  // Map keys are exact: no folding between them.
  EXPECT_EQ(decodeOk(R"({"props": {"a": "1", "A": "2"}})").props->size(), 2u);
}

TEST(JsonDecoder, NumbersOfTheRightRange) {
  EXPECT_EQ(decodeOk(R"({"count": 9223372036854775807})").count, INT64_MAX);
  EXPECT_EQ(decodeOk(R"({"count": -9223372036854775808})").count, INT64_MIN);
  EXPECT_EQ(decodeOk(R"({"count": -0})").count, 0);
  EXPECT_EQ(decodeOk(R"({"ratio": 2})").ratio, 2.0);
  EXPECT_EQ(decodeOk(R"({"ratio": -1.5e-3})").ratio, -1.5e-3);
}

TEST(JsonDecoder, ReportsFirstTypeFaultAfterWholeWalk) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[]", "json: cannot unmarshal array into value of type object"},
      {"\"x\"", "json: cannot unmarshal string into value of type object"},
      {R"({"entries": {}})", "json: cannot unmarshal object into field entries of type array"},
      {R"({"entries": ["x"]})",
       "json: cannot unmarshal string into field entries[0] of type object"},
      {R"({"entries": [{}, {"isDefault": "true"}]})",
       "json: cannot unmarshal string into field entries[1].isDefault of type bool"},
      {R"({"entries": [{"id": 7}], "entries": [{"id": true}]})",
       "json: cannot unmarshal number into field entries[0].id of type string"},
      {R"({"entries": [{"id": "ok", "isDefault": true}, {"ID": []}]})",
       "json: cannot unmarshal array into field entries[1].id of type string"},
      {R"({"note": {}, "count": "1"})",
       "json: cannot unmarshal object into field note of type string"},
      {R"({"props": {"a": "x", "b": 1}})",
       "json: cannot unmarshal number into field props.b of type string"},
      {R"({"props": []})", "json: cannot unmarshal array into field props of type object"},
      // A key's control characters are shown escaped.
      {"{\"props\": {\"\\u001b]0;t\\u0007\\u009b\": 1}}",
       "json: cannot unmarshal number into field props.\\x1b]0;t\\a\\u009b of type string"},
      {R"({"count": 1.5})", "json: cannot unmarshal number into field count of type integer"},
      {R"({"count": 1e2})", "json: cannot unmarshal number into field count of type integer"},
      {R"({"count": 9223372036854775808})",
       "json: cannot unmarshal number into field count of type integer"},
      {R"({"count": false})", "json: cannot unmarshal bool into field count of type integer"},
      {R"({"ratio": "1"})", "json: cannot unmarshal string into field ratio of type number"},
      // Syntax is checked before any field is looked at.
      {R"({"count": "1", })", "invalid character '}' at offset 15"},
  };
  for (const auto& [text, want] : cases) {
    Doc doc;
    Status s = decodeDoc(text, doc);
    ASSERT_FALSE(s.ok()) << text;
    EXPECT_EQ(s.error().message(), want) << text;
  }
}

TEST(JsonDecoder, CustomFieldsRecordTheirOwnFaults) {
  // A field that takes a number or a numeric string.
  int64_t seconds = 0;
  auto decodeSeconds = [&](std::string_view text) {
    return decodeJson(text, [&](JsonDecoder& d, const JsonValue& v) {
      d.object(v, {{"expires_in", [&](const JsonValue& x) {
                      if (x.is_string()) {
                        seconds = std::stoll(x.get<std::string>());
                      } else if (x.is_number_integer()) {
                        d.integer(x, seconds);
                      } else if (!x.is_null()) {
                        d.fault(x, "string or integer");
                      }
                    }}});
    });
  };
  ASSERT_TRUE(decodeSeconds(R"({"expires_in": "3599"})").ok());
  EXPECT_EQ(seconds, 3599);
  ASSERT_TRUE(decodeSeconds(R"({"expires_in": 60})").ok());
  EXPECT_EQ(seconds, 60);
  Status s = decodeSeconds(R"({"expires_in": [1]})");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(),
            "json: cannot unmarshal array into field expires_in of type string or integer");
}

// The two rules as options: exact names leave a key of another letter case
// unbound; a wrong type that reads as missing leaves the field as it was.
TEST(JsonDecoder, RulesChooseExactNamesAndWrongTypesAsMissing) {
  struct Case {
    JsonRules rules;
    std::string_view text;
    std::string id;
    bool fails;
  } cases[] = {
      {{}, R"({"ID":"a"})", "a", false},
      {{JsonNames::kExact, JsonWrongType::kFails}, R"({"ID":"a"})", "", false},
      {{JsonNames::kExact, JsonWrongType::kFails}, R"({"ID":"a","id":"b"})", "b", false},
      {{}, R"({"id":7})", "", true},
      {{JsonNames::kExactThenFolded, JsonWrongType::kReadsAsMissing}, R"({"id":7})", "", false},
      {{JsonNames::kExactThenFolded, JsonWrongType::kReadsAsMissing},
       R"({"id":"a","ID":[]})",
       "a",
       false},
  };
  for (const Case& c : cases) {
    std::string id;
    Status s = decodeJson(
        c.text,
        [&](JsonDecoder& d, const JsonValue& v) {
          d.object(v, {{"id", &id}});
        },
        c.rules);
    EXPECT_EQ(!s.ok(), c.fails) << c.text;
    EXPECT_EQ(id, c.id) << c.text;
  }
}

TEST(JsonDecoder, LibraryExceptionsBecomeErrors) {
  Status s =
      decodeJson(R"({"a": 1})", [](JsonDecoder&, const JsonValue& v) { (void)v.at("missing"); });
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message().find("decoding JSON: "), std::string::npos);
}

}  // namespace
}  // namespace cfg
