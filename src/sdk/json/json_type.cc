#include "json/json_type.h"

namespace cfg {

namespace {

struct Row {
  JsonType type;
  std::string_view name;
  std::string_view phrase;
};

constexpr Row kTypes[] = {
    {JsonType::kNull, "null", "null"},          {JsonType::kBool, "bool", "a boolean"},
    {JsonType::kNumber, "number", "a number"},  {JsonType::kInteger, "integer", "an integer"},
    {JsonType::kString, "string", "a string"},  {JsonType::kArray, "array", "an array"},
    {JsonType::kObject, "object", "an object"},
};

const Row& row(JsonType t) {
  for (const Row& r : kTypes) {
    if (r.type == t) return r;
  }
  return kTypes[0];
}

}  // namespace

JsonType jsonTypeOf(const JsonValue& v) {
  if (v.is_boolean()) return JsonType::kBool;
  if (v.is_number()) return JsonType::kNumber;
  if (v.is_string()) return JsonType::kString;
  if (v.is_array()) return JsonType::kArray;
  if (v.is_object()) return JsonType::kObject;
  return JsonType::kNull;
}

bool jsonHasType(const JsonValue& v, JsonType t) {
  if (t == JsonType::kInteger) return v.is_number_integer();
  return jsonTypeOf(v) == t;
}

std::string_view jsonTypeName(JsonType t) { return row(t).name; }

std::string_view jsonTypePhrase(JsonType t) { return row(t).phrase; }

std::string_view jsonKind(const JsonValue& v) { return jsonTypeName(jsonTypeOf(v)); }

}  // namespace cfg
