#include "appconfig/key_value.h"

#include <vector>

#include "core/ascii.h"
#include "json/pick.h"

namespace cfg {

namespace {

constexpr std::string_view kKeyVaultRefType =
    "application/vnd.microsoft.appconfig.keyvaultref+json";

}  // namespace

// Read by the same reader as secrets and the listing, so that text which
// is not well-formed UTF-8 reads as U+FFFD here too. Its syntax errors
// quote a byte of the body, so none is kept.
Result<KeyValue> parseKeyValue(std::string_view body) {
  Result<JsonValue> parsed = parseJson(body);
  if (!parsed) return Error("reading key-value: the answer is not valid JSON");
  const JsonValue& doc = *parsed;
  if (!doc.is_object()) return Error("reading key-value: the answer is not a JSON object");
  Result<std::vector<const JsonValue*>> picked =
      pickMembers(doc,
                  {{"key", JsonType::kString},
                   {"label", JsonType::kString},
                   {"content_type", JsonType::kString},
                   {"value", JsonType::kString},
                   {"etag", JsonType::kString}},
                  {JsonNames::kExact, JsonWrongType::kFails});
  if (!picked) return Error("reading key-value: " + picked.error().message());
  KeyValue kv;
  if (const JsonValue* v = (*picked)[3]) kv.value = v->get<std::string>();
  if (const JsonValue* v = (*picked)[2]) kv.contentType = v->get<std::string>();
  return kv;
}

bool isKeyVaultReference(std::string_view contentType) {
  std::string_view media = contentType.substr(0, contentType.find(';'));
  return equalsIgnoreCase(trim(media, " \t"), kKeyVaultRefType);
}

Result<std::string> keyVaultReferenceUri(std::string_view value) {
  Result<JsonValue> doc = parseJson(value);
  if (!doc || !doc->is_object()) return Error("the Key Vault reference is not a JSON object");
  const std::string* uri = stringMember(*doc, "uri");
  if (uri == nullptr || uri->empty()) return Error("the Key Vault reference has no \"uri\"");
  return *uri;
}

}  // namespace cfg
