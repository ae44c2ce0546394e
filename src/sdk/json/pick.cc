#include "json/pick.h"

#include <string>

#include "json/fold.h"

namespace cfg {

Result<std::vector<const JsonValue*>> pickMembers(const JsonValue& obj,
                                                  std::initializer_list<JsonWant> wanted,
                                                  JsonRules rules, std::string_view where) {
  std::vector<const JsonValue*> found(wanted.size(), nullptr);
  if (!obj.is_object()) return found;
  for (const auto& [key, value] : jsonMembers(obj)) {
    size_t slot = wanted.size();
    for (size_t i = 0; i < wanted.size() && slot == wanted.size(); ++i) {
      if (wanted.begin()[i].name == key) slot = i;
    }
    if (rules.names == JsonNames::kExactThenFolded) {
      for (size_t i = 0; i < wanted.size() && slot == wanted.size(); ++i) {
        if (jsonKeyFolds(key, wanted.begin()[i].name)) slot = i;
      }
    }
    if (slot < wanted.size()) found[slot] = &value;
  }
  for (size_t i = 0; i < wanted.size(); ++i) {
    const JsonWant& want = wanted.begin()[i];
    if (found[i] == nullptr || found[i]->is_null()) {
      found[i] = nullptr;
    } else if (!jsonHasType(*found[i], want.type)) {
      if (rules.wrongType == JsonWrongType::kFails) {
        return Error("member \"" + std::string(where) + std::string(want.name) + "\" is not " +
                     std::string(jsonTypePhrase(want.type)));
      }
      found[i] = nullptr;
    }
  }
  return found;
}

const std::string* stringMember(const JsonValue& obj, std::string_view name) {
  if (!obj.is_object()) return nullptr;
  const JsonValue* v = jsonMember(obj, name);
  return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

}  // namespace cfg
