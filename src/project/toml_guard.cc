#include "project/toml_guard.h"

namespace cfg {

namespace {

bool nonAscii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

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
  // A quote opens a string only where one may stand: at a key, a value or
  // an element. Elsewhere (in "12'x'", say) the parser reads on through
  // it, testing each character, and so does this scan.
  bool stringMayStart = true;

  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    switch (in) {
      case In::kValues: {
        if (nonAscii(c)) return at;
        const bool mayStart = stringMayStart;
        if (c == '\n' || c == '=' || c == '[' || c == ',' || c == '{' || c == '.') {
          stringMayStart = true;
        } else if (!blank(c)) {
          stringMayStart = false;
        }
        if (c == '#') {
          in = In::kComment;
        } else if (mayStart && startsWith(text, i, "\"\"\"")) {
          in = In::kMultiBasic;
          step(i);
          step(i);
        } else if (mayStart && startsWith(text, i, "'''")) {
          in = In::kMultiLiteral;
          step(i);
          step(i);
        } else if (mayStart && c == '"') {
          in = In::kBasic;
        } else if (mayStart && c == '\'') {
          in = In::kLiteral;
        }
        step(i);
        break;
      }
      case In::kComment:
        if (c == '\n') {
          in = In::kValues;
          stringMayStart = true;
        }
        step(i);
        break;
      case In::kBasic:
      case In::kLiteral:
        if (c == '\n' || c == (in == In::kBasic ? '"' : '\'')) {
          stringMayStart = c == '\n';
          if (in == In::kBasic || c == '\n') in = In::kValues;
          if (c == '\'') in = In::kValues;
        } else if (in == In::kBasic && c == '\\') {
          step(i);  // the escaped character is no quote
          if (i >= text.size()) break;
        }
        step(i);
        break;
      case In::kMultiBasic:
      case In::kMultiLiteral: {
        const std::string_view close = in == In::kMultiBasic ? "\"\"\"" : "'''";
        if (startsWith(text, i, close)) {
          // Up to two more quotes still belong to the string's content.
          for (int n = 0; n < 3 || (n < 5 && i < text.size() && text[i] == close[0]); ++n) step(i);
          in = In::kValues;
          stringMayStart = false;
        } else if (in == In::kMultiBasic && c == '\\') {
          step(i);
          // The parser asks whether the escaped character is whitespace;
          // if it is, the backslash ends the line and the parser trims
          // what follows, asking the same of each character.
          if (i < text.size() && nonAscii(text[i])) return at;
          if (i < text.size() && blank(text[i])) {
            while (i < text.size() && blank(text[i])) step(i);
            if (i < text.size() && nonAscii(text[i])) return at;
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
