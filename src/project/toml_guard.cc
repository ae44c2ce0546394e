#include "project/toml_guard.h"

namespace cfg {

namespace {

bool nonAscii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

bool startsWith(std::string_view text, size_t at, std::string_view what) {
  return text.substr(at, what.size()) == what;
}

}  // namespace

std::optional<SourcePosition> unsafeForTheParser(std::string_view text) {
  enum class In { kValues, kComment, kBasic, kLiteral, kMultiBasic, kMultiLiteral };
  In in = In::kValues;
  SourcePosition at{1, 1};
  // Moves past text[i], keeping the position as the parser counts it: one
  // column per character, not per byte.
  auto step = [&](size_t& i) {
    const char c = text[i++];
    if (c == '\n') {
      at = {at.line + 1, 1};
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++at.column;
    }
  };
  // Moves past the whitespace a line-ending backslash trims; whether a
  // character beyond ASCII comes next.
  auto trimmedToNonAscii = [&](size_t& i) {
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
      step(i);
    }
    return i < text.size() && nonAscii(text[i]);
  };

  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    switch (in) {
      case In::kValues:
        if (nonAscii(c)) return at;
        if (c == '#') {
          in = In::kComment;
        } else if (startsWith(text, i, "\"\"\"")) {
          in = In::kMultiBasic;
          step(i);
          step(i);
        } else if (startsWith(text, i, "'''")) {
          in = In::kMultiLiteral;
          step(i);
          step(i);
        } else if (c == '"') {
          in = In::kBasic;
        } else if (c == '\'') {
          in = In::kLiteral;
        }
        step(i);
        break;
      case In::kComment:
        if (c == '\n') in = In::kValues;
        step(i);
        break;
      case In::kBasic:
      case In::kLiteral:
        if (c == '\n' || (in == In::kBasic ? c == '"' : c == '\'')) in = In::kValues;
        if (in == In::kBasic && c == '\\') step(i);  // the escaped character is no quote
        if (i < text.size()) step(i);
        break;
      case In::kMultiBasic:
      case In::kMultiLiteral: {
        const std::string_view close = in == In::kMultiBasic ? "\"\"\"" : "'''";
        if (startsWith(text, i, close)) {
          // Up to two more quotes still belong to the string's content.
          for (int n = 0; n < 3 || (n < 5 && i < text.size() && text[i] == close[0]); ++n) step(i);
          in = In::kValues;
        } else if (in == In::kMultiBasic && c == '\\') {
          step(i);
          if (i < text.size() &&
              (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
            if (trimmedToNonAscii(i)) return at;
          } else if (i < text.size()) {
            step(i);
          }
        } else {
          step(i);
        }
        break;
      }
    }
  }
  return std::nullopt;
}

}  // namespace cfg
