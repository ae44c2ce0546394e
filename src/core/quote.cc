#include "core/quote.h"

#include <locale.h>
#include <wctype.h>

#include <cstdio>

namespace cfg {

namespace {

// The UTF-8 sequence at s[i]: its code point and length, or length 0 when
// the byte there does not start a well-formed sequence.
struct Rune {
  char32_t value;
  size_t size;
};

Rune decodeRune(std::string_view s, size_t i) {
  auto b = [&](size_t k) -> unsigned {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  auto cont = [&](size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return i + k < s.size() && b(k) >= lo && b(k) <= hi;
  };
  unsigned c = b(0);
  if (c < 0x80) return {c, 1};
  if (c >= 0xC2 && c <= 0xDF && cont(1)) return {((c & 0x1F) << 6) | (b(1) & 0x3F), 2};
  bool three = (c == 0xE0 && cont(1, 0xA0)) || (c == 0xED && cont(1, 0x80, 0x9F)) ||
               (c >= 0xE1 && c <= 0xEF && c != 0xED && cont(1));
  if (three && cont(2)) return {((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F), 3};
  bool four = (c == 0xF0 && cont(1, 0x90)) || (c == 0xF4 && cont(1, 0x80, 0x8F)) ||
              (c >= 0xF1 && c <= 0xF3 && cont(1));
  if (four && cont(2) && cont(3)) {
    return {((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F), 4};
  }
  return {0, 0};
}

// Characters that the C library may count as printable but that are
// spaces, format characters or private use, which show nothing reliable.
bool isInvisible(char32_t r) {
  static constexpr struct {
    char32_t lo, hi;
  } kRanges[] = {
      {0x00A0, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
      {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
      {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
      {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},   {0xE000, 0xF8FF},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
  };
  for (const auto& range : kRanges) {
    if (r >= range.lo && r <= range.hi) return true;
  }
  return false;
}

bool isPrintable(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (isInvisible(r)) return false;
  // The C library's Unicode tables tell assigned characters from the rest.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (utf8 == locale_t{}) return true;
  return iswprint_l(static_cast<wint_t>(r), utf8) != 0;
}

void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, value);
  out += buf;
}

}  // namespace

std::string quoteText(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    Rune r = decodeRune(text, i);
    if (r.size == 0) {
      appendHex(out, "\\x", static_cast<unsigned char>(text[i]), 2);
      ++i;
      continue;
    }
    std::string_view bytes = text.substr(i, r.size);
    i += r.size;
    switch (r.value) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (isPrintable(r.value)) {
      out += bytes;
    } else if (r.value < 0x80) {
      appendHex(out, "\\x", r.value, 2);
    } else if (r.value < 0x10000) {
      appendHex(out, "\\u", r.value, 4);
    } else {
      appendHex(out, "\\U", r.value, 8);
    }
  }
  out += '"';
  return out;
}

}  // namespace cfg
