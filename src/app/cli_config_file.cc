#include "app/cli_config_file.h"

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "core/quote.h"
#include "core/utf8.h"

namespace cfg {

namespace {

constexpr std::string_view kDefaultSection = "DEFAULT";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// configparser's limit on "%(name)s" leading to further references.
constexpr int kMaxInterpolationDepth = 10;

// Python's str.isspace(), which its strip() and its regular expressions'
// \s both follow.
bool isPythonSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The character at s[i] of a text known to be UTF-8.
Utf8Rune runeAt(std::string_view s, size_t i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) return {static_cast<char32_t>(s[i]), 1};
  return decodeUtf8(s, i);
}

// Python's strip(): the text without its leading and trailing blanks.
std::string_view pythonStrip(std::string_view s) {
  size_t start = std::string_view::npos, end = 0;
  for (size_t i = 0; i < s.size();) {
    Utf8Rune r = runeAt(s, i);
    if (!isPythonSpace(r.value)) {
      if (start == std::string_view::npos) start = i;
      end = i + r.size;
    }
    i += r.size;
  }
  return start == std::string_view::npos ? std::string_view() : s.substr(start, end - start);
}

std::string_view pythonRstrip(std::string_view s) {
  std::string_view stripped = pythonStrip(s);
  if (stripped.empty()) return {};
  return s.substr(0, static_cast<size_t>(stripped.data() - s.data()) + stripped.size());
}

// How many characters (not bytes) come before the first one that is not
// blank: the indentation that decides whether a line continues a value.
size_t indentOf(std::string_view line) {
  size_t count = 0;
  for (size_t i = 0; i < line.size(); ++count) {
    Utf8Rune r = runeAt(line, i);
    if (!isPythonSpace(r.value)) return count;
    i += r.size;
  }
  return 0;
}

// configparser's optionxform, lower(). Only ASCII letters are folded here;
// the options the tool reads are ASCII names.
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Error lineError(size_t line, const std::string& why) {
  return Error("line " + std::to_string(line) + ": " + why);
}

// The line (1-based) holding the first byte that is not part of UTF-8 text;
// 0 when there is none.
size_t firstLineNotUtf8(std::string_view text) {
  size_t line = 1;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++line;
      ++i;
      continue;
    }
    size_t n = decodeUtf8(text, i).size;
    if (n == 0) return line;
    i += n;
  }
  return 0;
}

}  // namespace

Result<CliConfigFile> CliConfigFile::parse(std::string_view text) {
  if (size_t bad = firstLineNotUtf8(text)) return lineError(bad, "not UTF-8 text");

  CliConfigFile file;
  // Each option's lines until the end, when they are joined.
  using Lines = std::map<std::string, std::vector<std::string>, std::less<>>;
  std::map<std::string, Lines, std::less<>> sections;
  Lines defaults;
  std::set<std::pair<std::string, std::string>> added;  // (section, option) as read

  Lines* current = nullptr;
  std::string sectionName;
  std::string optionName;  // the option a deeper line continues; empty: none
  size_t indentLevel = 0;
  std::optional<Error> deferred;  // a bad line; configparser reports them at the end

  size_t number = 0;
  while (!text.empty()) {
    ++number;
    size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    size_t next = end == std::string_view::npos ? text.size()
                  : (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? end + 2
                                                                                          : end + 1;
    text.remove_prefix(next);

    std::string_view value = pythonStrip(line);
    bool comment = !value.empty() && (value[0] == '#' || value[0] == ';');
    if (comment || value.empty()) {
      // An empty line inside a value belongs to it; a comment does not.
      if (!comment && current != nullptr && !optionName.empty()) {
        (*current)[optionName].emplace_back();
      }
      continue;
    }
    size_t indent = indentOf(line);
    if (current != nullptr && !optionName.empty() && indent > indentLevel) {
      (*current)[optionName].emplace_back(value);
      continue;
    }
    indentLevel = indent;

    size_t close = value.rfind(']');
    if (value[0] == '[' && close != std::string_view::npos && close >= 2) {
      std::string header(value.substr(1, close - 1));
      if (sections.count(header) > 0) {
        return lineError(number, "section " + quoteText(header) + " given twice");
      }
      current = header == kDefaultSection ? &defaults : &sections[header];
      sectionName = std::move(header);
      optionName.clear();
      continue;
    }
    if (current == nullptr) {
      if (number == 1 && line.substr(0, kBom.size()) == kBom) {
        return lineError(number,
                         "a byte-order mark before the first [section], which the Azure CLI "
                         "does not read past");
      }
      return lineError(number, "text before the first [section]");
    }
    size_t delimiter = value.find_first_of("=:");
    if (delimiter == std::string_view::npos) {
      if (!deferred) deferred = lineError(number, "neither a [section], an option nor a comment");
      continue;
    }
    optionName = lowered(pythonRstrip(value.substr(0, delimiter)));
    if (optionName.empty() && !deferred) deferred = lineError(number, "an option without a name");
    if (!added.emplace(sectionName, optionName).second) {
      return lineError(number, "option " + quoteText(optionName) + " given twice in section " +
                                   quoteText(sectionName));
    }
    (*current)[optionName] = {std::string(pythonStrip(value.substr(delimiter + 1)))};
  }
  if (deferred) return *deferred;

  auto join = [](const Lines& in, Options& out) {
    for (const auto& [name, lines] : in) {
      std::string joined;
      for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
      }
      out[name] = std::string(pythonRstrip(joined));
    }
  };
  join(defaults, file.defaults_);
  for (const auto& [name, lines] : sections) join(lines, file.sections_[name]);
  return file;
}

namespace {

using Lookup = std::function<const std::string*(const std::string&)>;

// configparser's BasicInterpolation of `rest`, the value of `option` in
// `section`, onto `out`.
Status interpolate(std::string_view rest, const std::string& option, std::string_view section,
                   const Lookup& find, int depth, std::string& out) {
  auto fault = [&](const std::string& why) {
    return Error("the value of " + quoteText(option) + " in section " + quoteText(section) + " " +
                 why);
  };
  if (depth > kMaxInterpolationDepth) {
    return fault("refers to other options more than " + std::to_string(kMaxInterpolationDepth) +
                 " deep");
  }
  while (!rest.empty()) {
    size_t percent = rest.find('%');
    out += rest.substr(0, percent);
    if (percent == std::string_view::npos) break;
    rest.remove_prefix(percent);
    if (rest.substr(0, 2) == "%%") {
      out += '%';
      rest.remove_prefix(2);
      continue;
    }
    size_t close = rest.find(')');
    if (rest.substr(0, 2) != "%(" || close == std::string_view::npos || close < 3 ||
        rest.substr(close, 2) != ")s") {
      return fault("holds a \"%\" that is neither \"%%\" nor \"%(name)s\"");
    }
    std::string name = lowered(rest.substr(2, close - 2));
    rest.remove_prefix(close + 2);
    const std::string* value = find(name);
    if (value == nullptr) return fault("refers to " + quoteText(name) + ", which it does not have");
    if (value->find('%') == std::string::npos) {
      out += *value;
    } else if (Status s = interpolate(*value, option, section, find, depth + 1, out); !s.ok()) {
      return s;
    }
  }
  return {};
}

}  // namespace

Result<std::optional<std::string>> CliConfigFile::get(std::string_view section,
                                                      std::string_view option) const {
  const Options* own = nullptr;
  if (section != kDefaultSection) {
    auto it = sections_.find(section);
    if (it == sections_.end()) return std::optional<std::string>();
    own = &it->second;
  }
  Lookup find = [&](const std::string& name) -> const std::string* {
    if (own != nullptr) {
      if (auto it = own->find(name); it != own->end()) return &it->second;
    }
    if (auto it = defaults_.find(name); it != defaults_.end()) return &it->second;
    return nullptr;
  };
  std::string name = lowered(option);
  const std::string* raw = find(name);
  if (raw == nullptr) return std::optional<std::string>();
  std::string value;
  if (Status s = interpolate(*raw, name, section, find, 1, value); !s.ok()) return s.error();
  return std::optional<std::string>(std::move(value));
}

}  // namespace cfg
