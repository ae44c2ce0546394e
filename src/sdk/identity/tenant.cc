#include "identity/tenant.h"

#include "core/ascii.h"

namespace cfg {

namespace {

bool alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool validTenantId(std::string_view tenant) {
  if (tenant.empty() || !alnum(tenant.front())) return false;
  for (char c : tenant) {
    if (!alnum(c) && c != '.' && c != '-') return false;
  }
  return true;
}

std::vector<std::string> parseAllowedTenants(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    size_t semi = list.find(';');
    std::string_view item = trim(list.substr(0, semi), " \t");
    if (!item.empty()) out.emplace_back(item);
    if (semi == std::string_view::npos) break;
    list.remove_prefix(semi + 1);
  }
  return out;
}

Result<std::string> resolveTenant(std::string_view own, std::string_view requested,
                                  std::string_view credentialName,
                                  const std::vector<std::string>& allowed) {
  if (requested.empty() || requested == own) return std::string(own);
  if (!validTenantId(requested)) {
    return Error(std::string(credentialName) +
                 ": invalid tenant ID; a tenant ID holds only letters, digits, \".\" and \"-\"");
  }
  for (const std::string& t : allowed) {
    if (t == "*" || t == requested) return std::string(requested);
  }
  if (own.empty() && allowed.empty()) return std::string(requested);
  return Error(std::string(credentialName) + " isn't configured to acquire tokens for tenant \"" +
               std::string(requested) +
               "\". To enable acquiring tokens for this tenant add it to "
               "AZURE_ADDITIONALLY_ALLOWED_TENANTS, or add \"*\" to allow acquiring tokens for "
               "any tenant");
}

}  // namespace cfg
