// Binds a JSON document to plain structs, for the documents read as whole
// records: Resource Manager's list answers (arm/app_settings,
// arm/connection_strings) and the Azure CLI's profile (app/subscription).
// Its rules:
//  - strict syntax, the whole text checked before anything is stored
//    (json/parse.h);
//  - each member, in document order, goes to the field of exactly its key,
//    else (JsonNames::kExactThenFolded, the default) to the first field
//    whose name matches it without regard to letter case (json/fold.h); a
//    repeated key overwrites what an earlier one set; members that match no
//    field are skipped, whatever their values;
//  - null leaves a field as it is, but clears an optional, a list or a map;
//  - a value of the wrong kind is a type fault (JsonWrongType::kFails, the
//    default): the field keeps its value, the walk goes on to the end, and
//    the first fault is what decodeJson reports. With kReadsAsMissing the
//    field keeps its value as if the member were not there, and nothing
//    fails.
//
// Use, for {"subscriptions": [{"id": "...", "isDefault": true}]}:
//   struct entry { std::string ID; bool IsDefault = false; };
//   std::vector<entry> subs;
//   Status s = decodeJson(text, [&](JsonDecoder& d, const JsonValue& v) {
//     d.object(v, {{"subscriptions", [&](const JsonValue& m) {
//       d.array(m, subs, [&](const JsonValue& e, entry& x) {
//         d.object(e, {{"id", &x.ID}, {"isDefault", &x.IsDefault}});
//       });
//     }}});
//   });
// An empty text is a syntax error here; a caller for which an empty answer
// means "nothing" checks for that first.
//
// Readers that pick a few members out of an answer use json/pick.h, with
// the same two rules.
//
// Not thread-safe: a decoder serves one decode on one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"
#include "json/json_type.h"
#include "json/parse.h"

namespace cfg {

class JsonDecoder;

// How member keys find their fields.
enum class JsonNames {
  kExactThenFolded,  // the exact key, else a key equal but for letter case
  kExact,            // the exact key only
};

// What a member of the wrong type does.
enum class JsonWrongType {
  kFails,           // the decode fails, naming the member
  kReadsAsMissing,  // the field stays as if the member were absent
};

struct JsonRules {
  JsonNames names = JsonNames::kExactThenFolded;
  JsonWrongType wrongType = JsonWrongType::kFails;
};

// One field of an object: its JSON key (ASCII) and how its value is stored.
struct JsonField {
  std::string_view name;
  std::function<void(JsonDecoder&, const JsonValue&)> decode;

  JsonField(std::string_view n, std::string* out);
  JsonField(std::string_view n, std::optional<std::string>* out);
  JsonField(std::string_view n, bool* out);
  JsonField(std::string_view n, int64_t* out);
  JsonField(std::string_view n, double* out);
  // Any other field: `fn(value)` decodes it, through the decoder it captured.
  template <class Fn>
  requires std::is_invocable_v<Fn&, const JsonValue&> JsonField(std::string_view n, Fn fn)
      : name(n),
        decode([fn = std::move(fn)](JsonDecoder&, const JsonValue& v) mutable { fn(v); }) {}
};

class JsonDecoder {
 public:
  explicit JsonDecoder(JsonRules rules = {}) : rules_(rules) {}

  // Binds the members of an object to `fields`; null does nothing.
  void object(const JsonValue& v, std::initializer_list<JsonField> fields);

  // Scalars: the value of the right kind is stored, null does nothing.
  void string(const JsonValue& v, std::string& out);
  void boolean(const JsonValue& v, bool& out);
  void integer(const JsonValue& v, int64_t& out);  // whole numbers that fit
  void number(const JsonValue& v, double& out);    // finite numbers

  // null clears `out`; anything else is decoded by `decode(v, *out)`, into
  // the value already there if there is one.
  template <class T, class Fn>
  void optional(const JsonValue& v, std::optional<T>& out, Fn&& decode) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    if (!out) out.emplace();
    decode(v, *out);
  }

  // An array into a list: `element(item, slot)` for each item, decoding
  // into the element already at that place, if any; the list then has as
  // many elements as the array. null clears the list.
  template <class T, class Fn>
  void array(const JsonValue& v, std::vector<T>& out, Fn&& element) {
    if (v.is_null()) {
      out.clear();
      return;
    }
    if (!v.is_array()) {
      fault(v, jsonTypeName(JsonType::kArray));
      return;
    }
    const auto& items = v.get_ref<const JsonValue::array_t&>();
    for (size_t i = 0; i < items.size(); ++i) {
      if (i >= out.size()) out.emplace_back();
      path_.push_back(Segment{{}, i, true});
      element(items[i], out[i]);
      path_.pop_back();
    }
    out.resize(items.size());
  }

  // An object into a map: each member's value goes through `element` into
  // a fresh mapped value, then replaces any value under that key. Existing
  // entries under other keys stay. null clears the map.
  template <class Map, class Fn>
  void map(const JsonValue& v, Map& out, Fn&& element) {
    if (v.is_null()) {
      out.clear();
      return;
    }
    if (!v.is_object()) {
      fault(v, jsonTypeName(JsonType::kObject));
      return;
    }
    for (const auto& [key, value] : jsonMembers(v)) {
      typename Map::mapped_type item{};
      path_.push_back(Segment{key, 0, false});
      element(value, item);
      path_.pop_back();
      out.insert_or_assign(key, std::move(item));
    }
  }

  // Records a type fault at the current place: `got` is of the wrong kind
  // for a field that wants `want` ("string", "bool", a type's name...).
  // Only the first fault is kept; none is with JsonWrongType::kReadsAsMissing.
  void fault(const JsonValue& got, std::string_view want);

  // The first fault, if any.
  const std::optional<Error>& firstFault() const { return fault_; }

 private:
  struct Segment {
    std::string_view name;  // a field's name or a map key
    size_t index = 0;       // an array position
    bool isIndex = false;
  };

  JsonRules rules_;
  std::vector<Segment> path_;
  std::optional<Error> fault_;
};

// Parses `text` (json/parse.h) and hands its top-level value to `bind`,
// through a decoder with `rules`. Returns the syntax error, else the first
// type fault, else success.
Status decodeJson(std::string_view text,
                  const std::function<void(JsonDecoder&, const JsonValue&)>& bind,
                  JsonRules rules = {});

}  // namespace cfg
