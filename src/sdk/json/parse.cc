#include "json/parse.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/utf8.h"

namespace cfg {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at s[i], or -1.
int unicodeEscape(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int v = 0;
  for (size_t k = 2; k < 6; ++k) {
    int h = hexValue(s[i + k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// The parser refuses bad UTF-8 and lone surrogate escapes, which the tool's
// inputs are allowed to hold; this rewrites them to U+FFFD first. Each bad
// byte becomes three bytes; `widened` gets the output offset of each, so
// that error offsets can be given in terms of the original text.
class TextRepair {
 public:
  explicit TextRepair(std::string_view in) : in_(in) {}

  // The repaired text, or nullopt when nothing needed repair.
  std::optional<std::string> run() {
    bool inString = false;
    size_t i = 0;
    while (i < in_.size()) {
      char c = in_[i];
      if (static_cast<unsigned char>(c) >= 0x80) {
        size_t n = decodeUtf8(in_, i).size;
        if (n == 0) {
          replace(i, "\xEF\xBF\xBD");
          widened_.push_back(out_.size() - 3);
          i += 1;
        } else {
          keep(i, n);
          i += n;
        }
        continue;
      }
      if (!inString) {
        inString = c == '"';
        keep(i, 1);
        ++i;
        continue;
      }
      if (c == '"') {
        inString = false;
        keep(i, 1);
        ++i;
        continue;
      }
      if (c != '\\') {
        keep(i, 1);
        ++i;
        continue;
      }
      int u = unicodeEscape(in_, i);
      if (u >= 0xD800 && u <= 0xDBFF) {
        int low = unicodeEscape(in_, i + 6);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          keep(i, 12);
          i += 12;
        } else {
          replace(i, "\\ufffd");
          i += 6;
        }
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        replace(i, "\\ufffd");
        i += 6;
      } else {
        // Any other escape: the backslash and the byte after it.
        size_t n = std::min<size_t>(2, in_.size() - i);
        keep(i, n);
        i += n;
      }
    }
    if (!changed_) return std::nullopt;
    return std::move(out_);
  }

  // Maps an offset in the repaired text back to the original text.
  size_t originalOffset(size_t pos) const {
    size_t shift = 0;
    for (size_t w : widened_) {
      if (w >= pos) break;
      shift += std::min<size_t>(2, pos - w);
    }
    return pos - shift;
  }

 private:
  void keep(size_t i, size_t n) {
    if (changed_) out_.append(in_.substr(i, n));
  }
  // Puts `with` in place of the input bytes from `i` on (the caller skips them).
  void replace(size_t i, std::string_view with) {
    if (!changed_) {
      changed_ = true;
      out_.reserve(in_.size() + 16);
      out_.assign(in_.substr(0, i));
    }
    out_.append(with);
  }

  std::string_view in_;
  std::string out_;
  bool changed_ = false;
  std::vector<size_t> widened_;
};

// Builds the tree from parser events. An object's members are gathered
// beside the tree and moved into it, all at once, when the object closes:
// its own member vector holds pairs with a const key, which it copies, not
// moves, when it grows, and copying a member copies the whole subtree under
// it, recursively (a few thousand levels of nesting exhaust the stack).
// Repeated keys are all kept.
class TreeBuilder : public nlohmann::json_sax<JsonValue> {
 public:
  JsonValue root;
  std::optional<size_t> errorPosition;
  size_t errorTokenLength = 0;
  bool numberOutOfRange = false;

  bool null() override { return put(JsonValue()); }
  bool boolean(bool v) override { return put(JsonValue(v)); }
  bool number_integer(number_integer_t v) override { return put(JsonValue(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(JsonValue(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(JsonValue(v)); }
  bool string(string_t& v) override { return put(JsonValue(std::move(v))); }
  bool binary(binary_t&) override { return false; }  // never produced by the JSON parser
  bool start_object(std::size_t) override {
    JsonValue* v = place(JsonValue(JsonValue::value_t::object));
    open_.push_back(Open{v, {}});
    return true;
  }
  bool key(string_t& k) override {
    auto& members = open_.back().members;
    members.emplace_back(std::move(k), JsonValue());
    slot_ = &members.back().second;
    return true;
  }
  bool end_object() override {
    Open& o = open_.back();
    auto& items = static_cast<JsonMembers&>(o.value->get_ref<JsonValue::object_t&>());
    items.reserve(o.members.size());
    for (auto& [k, v] : o.members) items.emplace_back(std::move(k), std::move(v));
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    JsonValue* v = place(JsonValue(JsonValue::value_t::array));
    open_.push_back(Open{v, {}});
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& e) override {
    errorPosition = position;
    errorTokenLength = token.size();
    numberOutOfRange = e.id == 406;
    return false;
  }

 private:
  // An open container; an object's members wait in `members` (a plain key
  // moves) until it closes.
  struct Open {
    JsonValue* value;
    std::vector<std::pair<std::string, JsonValue>> members;
  };

  bool put(JsonValue v) {
    place(std::move(v));
    return true;
  }
  // Stores a value where the document has it and returns its address. The
  // address stays valid while the value is open: its container grows only
  // after it has closed.
  JsonValue* place(JsonValue v) {
    if (open_.empty()) {
      root = std::move(v);
      return &root;
    }
    JsonValue* top = open_.back().value;
    if (top->is_array()) {
      auto& items = top->get_ref<JsonValue::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }

  std::vector<Open> open_;
  JsonValue* slot_ = nullptr;
};

std::string quoteByte(char c) {
  switch (c) {
    case '\'':
      return "'\\''";
    case '\n':
      return "'\\n'";
    case '\r':
      return "'\\r'";
    case '\t':
      return "'\\t'";
    default:
      break;
  }
  auto b = static_cast<unsigned char>(c);
  if (b < 0x20 || b >= 0x7F) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "'\\x%02x'", b);
    return buf;
  }
  return std::string("'") + c + "'";
}

}  // namespace

Result<JsonValue> parseJson(std::string_view text) {
  // The parser would skip a leading byte-order mark; JSON allows none.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    return Error("invalid character " + quoteByte(text[0]) + " at offset 0");
  }
  TextRepair repair(text);
  std::optional<std::string> repaired;
  try {
    repaired = repair.run();
    std::string_view input = repaired ? std::string_view(*repaired) : text;
    TreeBuilder builder;
    if (JsonValue::sax_parse(input.begin(), input.end(), &builder,
                             nlohmann::json::input_format_t::json, true, false)) {
      return std::move(builder.root);
    }
    size_t pos = builder.errorPosition.value_or(input.size() + 1);
    if (builder.numberOutOfRange && builder.errorTokenLength <= pos) {
      // The position is the number's end; name its start.
      size_t start = repair.originalOffset(pos - builder.errorTokenLength);
      return Error("number out of range at offset " + std::to_string(start));
    }
    // The parser counts the offending byte as read.
    if (pos == 0 || pos > input.size()) return Error("unexpected end of JSON input");
    size_t offset = repair.originalOffset(pos - 1);
    return Error("invalid character " + quoteByte(text[offset]) + " at offset " +
                 std::to_string(offset));
  } catch (const std::exception& e) {
    return Error(std::string("parsing JSON: ") + e.what());
  }
}

const JsonMembers& jsonMembers(const JsonValue& v) {
  return static_cast<const JsonMembers&>(v.get_ref<const JsonValue::object_t&>());
}

JsonValue parseJsonAnswer(std::string_view text) {
  return JsonValue::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

const JsonValue* jsonMember(const JsonValue& obj, std::string_view name) {
  const JsonValue* found = nullptr;
  for (const auto& [key, value] : jsonMembers(obj)) {
    if (key == name) found = &value;
  }
  return found;
}

}  // namespace cfg
