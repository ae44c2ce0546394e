// Strict JSON parsing into a tree that the field binder (json/decoder.h)
// walks. Only space, tab, CR and LF count as white space, nothing may follow
// the top-level value, and an empty input is an error. Every object keeps
// all of its members in document order, repeated keys included. Strings
// that are not well-formed UTF-8 are accepted, each bad byte and each lone
// UTF-16 surrogate escape read as U+FFFD. A number too large for a double
// is refused where the syntax allows it: the tree cannot hold it.
// Pure; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "core/result.h"

namespace cfg {

using JsonValue = nlohmann::ordered_json;
// An object's members as the plain vector of (key, value) pairs it holds.
using JsonMembers = JsonValue::object_t::Container;

// The parsed document, or a syntax error: "unexpected end of JSON input",
// "invalid character 'x' at offset N" or "number out of range at offset N"
// (N counts bytes from 0).
Result<JsonValue> parseJson(std::string_view text);

// A peer's answer (a token, an error body, a tool's line) read as its
// readers always have, by the library's own parser: a leading UTF-8
// byte-order mark skipped, text that is not well-formed UTF-8 refused, and
// a repeated key held once, with its last value. A value that
// is_discarded() when the text is not JSON; no error text, which would
// quote the answer.
JsonValue parseJsonAnswer(std::string_view text);

// All members of an object value in document order, duplicates included.
// JsonValue::find and operator[] see only the first of repeated keys; walk
// this instead. `v` must be an object.
const JsonMembers& jsonMembers(const JsonValue& v);

// The value of the member whose key is exactly `name`, the last one where
// the key repeats (as a later member overwrites an earlier one), or
// nullptr. `obj` must be an object.
const JsonValue* jsonMember(const JsonValue& obj, std::string_view name);

}  // namespace cfg
