#include "keyvault/secret.h"

#include <vector>

#include "json/pick.h"

namespace cfg {

namespace {

using json = JsonValue;

constexpr JsonRules kRules{JsonNames::kExact, JsonWrongType::kFails};

Error misread(const Error& e) { return Error("reading secret: " + e.message()); }

}  // namespace

Result<Secret> parseSecret(std::string_view body) {
  if (body.empty()) return Secret{};
  // A byte-order mark before the object has always been taken here.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  // The same reader as every other answer's, so that text which is not
  // well-formed UTF-8 reads as U+FFFD here too. Its syntax errors quote a
  // byte of the body, so none is kept.
  Result<json> parsed = parseJson(body);
  if (!parsed) return Error("reading secret: the answer is not valid JSON");
  const json& doc = *parsed;
  if (!doc.is_object()) return Error("reading secret: the answer is not a JSON object");

  Result<std::vector<const json*>> top = pickMembers(doc,
                                                     {{"value", JsonType::kString},
                                                      {"id", JsonType::kString},
                                                      {"contentType", JsonType::kString},
                                                      {"kid", JsonType::kString},
                                                      {"managed", JsonType::kBool},
                                                      {"previousVersion", JsonType::kString},
                                                      {"attributes", JsonType::kObject},
                                                      {"tags", JsonType::kObject}},
                                                     kRules);
  if (!top) return misread(top.error());
  if (const json* attributes = (*top)[6]) {
    Result<std::vector<const json*>> checked = pickMembers(*attributes,
                                                           {{"enabled", JsonType::kBool},
                                                            {"nbf", JsonType::kInteger},
                                                            {"exp", JsonType::kInteger},
                                                            {"created", JsonType::kInteger},
                                                            {"updated", JsonType::kInteger},
                                                            {"recoverableDays", JsonType::kInteger},
                                                            {"recoveryLevel", JsonType::kString}},
                                                           kRules, "attributes.");
    if (!checked) return misread(checked.error());
  }
  if (const json* tags = (*top)[7]) {
    for (const auto& [key, tag] : jsonMembers(*tags)) {
      if (!tag.is_null() && !tag.is_string()) {
        return Error("reading secret: a member of \"tags\" is not a string");
      }
    }
  }

  Secret secret;
  if (const json* value = (*top)[0]) secret.value = value->get<std::string>();
  return secret;
}

}  // namespace cfg
