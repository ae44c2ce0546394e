#include "identity/token_tenant.h"

#include "core/base64.h"
#include "identity/tenant.h"
#include "json/parse.h"

namespace cfg {

std::optional<std::string> tokenTenant(std::string_view token) {
  size_t first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  size_t second = token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  std::optional<std::string> payload = decodeBase64(token.substr(first + 1, second - first - 1));
  if (!payload) return std::nullopt;
  return tenantMember(*payload, "tid");
}

std::optional<std::string> tenantMember(std::string_view json, std::string_view name) {
  JsonValue j = parseJsonAnswer(json);
  if (!j.is_object()) return std::nullopt;
  auto member = j.find(name);
  if (member == j.end() || !member->is_string()) return std::nullopt;
  const std::string& text = member->get_ref<const std::string&>();
  if (!validTenantId(text)) return std::nullopt;
  return text;
}

}  // namespace cfg
