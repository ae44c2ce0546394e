#include "json/rewrite.h"

#include <string>
#include <vector>

namespace cfg {

namespace {

using Binary = JsonValue::binary_t;

// A number's text rides in the tree as a binary value, a kind no JSON text
// can produce; its subtype says so.
constexpr std::uint64_t kNumberSubtype = 0x4e;  // 'N'

JsonValue numberText(std::string_view text) {
  return JsonValue::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kNumberSubtype);
}

// nlohmann's DOM building, with numbers kept as text and a depth bound.
class RewriteSax {
 public:
  explicit RewriteSax(size_t maxDepth) : maxDepth_(maxDepth) {}

  bool null() { return put(nullptr); }
  bool boolean(bool b) { return put(b); }
  // The lexer reads "-0" as the signed integer 0 and every other integer
  // without a sign as unsigned, so the text is known exactly.
  bool number_integer(JsonValue::number_integer_t n) {
    return put(numberText(n == 0 ? "-0" : std::to_string(n)));
  }
  bool number_unsigned(JsonValue::number_unsigned_t n) {
    return put(numberText(std::to_string(n)));
  }
  bool number_float(JsonValue::number_float_t, const std::string& text) {
    return put(numberText(text));
  }
  bool string(std::string& s) { return put(std::move(s)); }
  bool binary(Binary&) { return false; }  // not in JSON text

  bool start_object(size_t) { return open(JsonValue::object()); }
  bool key(std::string& k) {
    pendingKey_ = &(*stack_.back())[k];
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(size_t) { return open(JsonValue::array()); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  JsonValue root;
  std::string error_;
  bool tooDeep = false;

 private:
  // Puts `v` where the document has its next value; returns where it went.
  JsonValue* place(JsonValue v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    if (stack_.back()->is_array()) {
      stack_.back()->push_back(std::move(v));
      return &stack_.back()->back();
    }
    *pendingKey_ = std::move(v);
    return pendingKey_;
  }
  bool put(JsonValue v) {
    place(std::move(v));
    return true;
  }
  bool open(JsonValue v) {
    if (stack_.size() + 1 > maxDepth_) {
      tooDeep = true;
      return false;
    }
    stack_.push_back(place(std::move(v)));
    return true;
  }

  const size_t maxDepth_;
  std::vector<JsonValue*> stack_;
  JsonValue* pendingKey_ = nullptr;
};

void indent(std::string& out, size_t depth) { out.append(2 * depth, ' '); }

void dumpString(std::string& out, const std::string& s) {
  out += JsonValue(s).dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

void dump(std::string& out, const JsonValue& v, size_t depth) {
  if (isNumberText(v)) {
    out.append(v.get_binary().begin(), v.get_binary().end());
  } else if (v.is_object()) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    for (const auto& [key, value] : v.items()) {
      if (!first) out += ",\n";
      first = false;
      indent(out, depth + 1);
      dumpString(out, key);
      out += ": ";
      dump(out, value, depth + 1);
    }
    out += '\n';
    indent(out, depth);
    out += '}';
  } else if (v.is_array()) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (size_t i = 0; i < v.size(); ++i) {
      if (i > 0) out += ",\n";
      indent(out, depth + 1);
      dump(out, v[i], depth + 1);
    }
    out += '\n';
    indent(out, depth);
    out += ']';
  } else if (v.is_string()) {
    dumpString(out, v.get_ref<const std::string&>());
  } else {
    out += v.dump();
  }
}

}  // namespace

Result<JsonValue> parseJsonForRewrite(std::string_view text, size_t maxDepth) {
  RewriteSax sax(maxDepth);
  bool ok = JsonValue::sax_parse(text.begin(), text.end(), &sax, JsonValue::input_format_t::json,
                                 /*strict=*/true, /*ignore_comments=*/false);
  if (sax.tooDeep) return Error("nested deeper than " + std::to_string(maxDepth) + " levels");
  if (!ok) return Error(sax.error_.empty() ? "not JSON" : sax.error_);
  return std::move(sax.root);
}

bool isNumberText(const JsonValue& v) {
  return v.is_binary() && v.get_binary().has_subtype() &&
         v.get_binary().subtype() == kNumberSubtype;
}

std::string dumpJsonForRewrite(const JsonValue& v) {
  std::string out;
  dump(out, v, 0);
  return out;
}

}  // namespace cfg
