#include "json/decoder.h"

#include <cmath>
#include <exception>
#include <limits>

#include "core/quote.h"
#include "json/fold.h"
#include "json/json_type.h"

namespace cfg {

JsonField::JsonField(std::string_view n, std::string* out)
    : name(n), decode([out](JsonDecoder& d, const JsonValue& v) { d.string(v, *out); }) {}

JsonField::JsonField(std::string_view n, std::optional<std::string>* out)
    : name(n), decode([out](JsonDecoder& d, const JsonValue& v) {
        d.optional(v, *out, [&d](const JsonValue& x, std::string& s) { d.string(x, s); });
      }) {}

JsonField::JsonField(std::string_view n, bool* out)
    : name(n), decode([out](JsonDecoder& d, const JsonValue& v) { d.boolean(v, *out); }) {}

JsonField::JsonField(std::string_view n, int64_t* out)
    : name(n), decode([out](JsonDecoder& d, const JsonValue& v) { d.integer(v, *out); }) {}

JsonField::JsonField(std::string_view n, double* out)
    : name(n), decode([out](JsonDecoder& d, const JsonValue& v) { d.number(v, *out); }) {}

void JsonDecoder::object(const JsonValue& v, std::initializer_list<JsonField> fields) {
  if (v.is_null()) return;
  if (!v.is_object()) {
    fault(v, jsonTypeName(JsonType::kObject));
    return;
  }
  for (const auto& [key, value] : jsonMembers(v)) {
    const JsonField* field = nullptr;
    for (const JsonField& f : fields) {
      if (f.name == key) {
        field = &f;
        break;
      }
    }
    if (field == nullptr && rules_.names == JsonNames::kExactThenFolded) {
      for (const JsonField& f : fields) {
        if (jsonKeyFolds(key, f.name)) {
          field = &f;
          break;
        }
      }
    }
    if (field == nullptr) continue;
    path_.push_back(Segment{field->name, 0, false});
    field->decode(*this, value);
    path_.pop_back();
  }
}

void JsonDecoder::string(const JsonValue& v, std::string& out) {
  if (v.is_null()) return;
  if (!v.is_string()) return fault(v, jsonTypeName(JsonType::kString));
  out = v.get_ref<const std::string&>();
}

void JsonDecoder::boolean(const JsonValue& v, bool& out) {
  if (v.is_null()) return;
  if (!v.is_boolean()) return fault(v, jsonTypeName(JsonType::kBool));
  out = v.get<bool>();
}

void JsonDecoder::integer(const JsonValue& v, int64_t& out) {
  if (v.is_null()) return;
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return fault(v, jsonTypeName(JsonType::kInteger));
    out = static_cast<int64_t>(u);
    return;
  }
  if (!v.is_number_integer()) return fault(v, jsonTypeName(JsonType::kInteger));
  out = v.get<int64_t>();
}

void JsonDecoder::number(const JsonValue& v, double& out) {
  if (v.is_null()) return;
  if (!v.is_number()) return fault(v, jsonTypeName(JsonType::kNumber));
  double d = v.get<double>();
  if (!std::isfinite(d)) return fault(v, jsonTypeName(JsonType::kNumber));
  out = d;
}

void JsonDecoder::fault(const JsonValue& got, std::string_view want) {
  if (fault_ || rules_.wrongType == JsonWrongType::kReadsAsMissing) return;
  std::string where;
  for (const Segment& s : path_) {
    if (s.isIndex) {
      where += '[';
      where += std::to_string(s.index);
      where += ']';
      continue;
    }
    if (!where.empty()) where += '.';
    where += escapeControls(s.name);  // a map key is the document's own text
  }
  std::string msg = "json: cannot unmarshal ";
  msg += jsonKind(got);
  msg += where.empty() ? " into value" : " into field " + where;
  msg += " of type ";
  msg += want;
  fault_ = Error(std::move(msg));
}

Status decodeJson(std::string_view text,
                  const std::function<void(JsonDecoder&, const JsonValue&)>& bind,
                  JsonRules rules) {
  Result<JsonValue> doc = parseJson(text);
  if (!doc.ok()) return doc.error();
  try {
    JsonDecoder d(rules);
    bind(d, *doc);
    if (d.firstFault()) return *d.firstFault();
    return {};
  } catch (const std::exception& e) {
    return Error(std::string("decoding JSON: ") + e.what());
  }
}

}  // namespace cfg
