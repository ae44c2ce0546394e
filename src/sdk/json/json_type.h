// The JSON types as readers name them, in one table: the short name type
// faults use ("bool", "number") and the phrase of a sentence ("a boolean",
// "an integer"). Integer is a type of its own for the members that want a
// whole number. Pure; safe from any thread.
#pragma once

#include <string_view>

#include "json/parse.h"

namespace cfg {

enum class JsonType { kNull, kBool, kNumber, kInteger, kString, kArray, kObject };

// The type of a value; a number is kNumber, whole or not.
JsonType jsonTypeOf(const JsonValue& v);

// Whether `v` is of type `t`: kNumber takes any number, kInteger only a
// whole one (as the text wrote it: "1.0" is not).
bool jsonHasType(const JsonValue& v, JsonType t);

// "null", "bool", "number", "integer", "string", "array", "object".
std::string_view jsonTypeName(JsonType t);

// "null", "a boolean", "a number", "an integer", "a string", "an array",
// "an object".
std::string_view jsonTypePhrase(JsonType t);

// The name of the type of `v` (jsonTypeName(jsonTypeOf(v))).
std::string_view jsonKind(const JsonValue& v);

}  // namespace cfg
