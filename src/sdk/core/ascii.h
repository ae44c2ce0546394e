// Small text helpers over ASCII bytes: letter case folded for the names the
// protocols compare without case (header names, cloud names, hosts), blank
// trimming with the caller's own set of blanks, and splitting at a byte.
// Bytes outside ASCII are compared as they are. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cfg {

// 'A'..'Z' as 'a'..'z'; every other byte as it is.
char asciiLower(char c);
std::string asciiLower(std::string_view s);

// Whether `a` and `b` are the same but for the letter case of ASCII letters.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// Whether `s` ends with `suffix` but for the letter case of ASCII letters
// (`s` may be `suffix` itself).
bool endsWithIgnoreCase(std::string_view s, std::string_view suffix);

// `s` without the bytes of `blanks` at its start, at its end, or at both.
std::string_view trimStart(std::string_view s, std::string_view blanks);
std::string_view trimEnd(std::string_view s, std::string_view blanks);
std::string_view trim(std::string_view s, std::string_view blanks);

// The pieces of `s` between the `sep` bytes, empty ones included: "a//b"
// is "a", "", "b"; "" is one empty piece.
std::vector<std::string_view> split(std::string_view s, char sep);

}  // namespace cfg
