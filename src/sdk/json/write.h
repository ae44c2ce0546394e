// JSON text the tool writes: one string as a JSON string literal. Pure;
// safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace cfg {

// `text` as a JSON string: quotes, backslashes and control characters
// escaped, other characters as they are (not \u-escaped), and each byte
// that is not well-formed UTF-8 as U+FFFD.
std::string jsonQuote(std::string_view text);

}  // namespace cfg
