#include "core/ascii.h"

namespace cfg {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

bool endsWithIgnoreCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && equalsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

std::string_view trimStart(std::string_view s, std::string_view blanks) {
  size_t start = s.find_first_not_of(blanks);
  return s.substr(start == std::string_view::npos ? s.size() : start);
}

std::string_view trimEnd(std::string_view s, std::string_view blanks) {
  size_t end = s.find_last_not_of(blanks);
  return s.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

std::string_view trim(std::string_view s, std::string_view blanks) {
  return trimEnd(trimStart(s, blanks), blanks);
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> pieces;
  for (;;) {
    size_t at = s.find(sep);
    pieces.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    s.remove_prefix(at + 1);
  }
}

}  // namespace cfg
