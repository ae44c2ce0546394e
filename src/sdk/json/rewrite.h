// A JSON document read in order to be written back with changes (a
// configuration file the tool merges into): every number keeps the exact
// text it had, since the tree's double or 64-bit integer would round
// 123456789012345678901234567890 or turn 1.0 into 1; and the nesting is
// bounded, since a document of a few kilobytes nested thousands deep would
// otherwise grow without bound when written indented, or exhaust the stack
// of a recursive walk. Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"
#include "json/parse.h"

namespace cfg {

// The document, parsed as nlohmann::json parses by default (strict syntax,
// well-formed UTF-8, nothing after the top-level value, no comments; a
// repeated key keeps its first place and its last value), each number held
// as its text (isNumberText). Fails with "nested deeper than N levels"
// (arrays and objects; the top-level value is level 1), or with the
// parser's own message for anything else.
Result<JsonValue> parseJsonForRewrite(std::string_view text, size_t maxDepth);

// Whether `v` is a number held as its text; such a value is written back
// as that text and must not be read as anything else.
bool isNumberText(const JsonValue& v);

// The document written with two spaces of indentation, as
// nlohmann::json::dump(2) writes it (strings with bytes that are not UTF-8
// replaced by U+FFFD), numbers as their text; no final line end. `v` must
// nest no deeper than the parse allowed, plus what the caller added.
std::string dumpJsonForRewrite(const JsonValue& v);

}  // namespace cfg
