#include "cli/resource_id.h"

#include <utility>
#include <vector>

namespace cfg {

namespace {

bool sameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<WebAppId> parseWebAppId(std::string_view id) {
  if (id.empty() || id[0] != '/') return std::nullopt;
  std::vector<std::string_view> parts;
  for (size_t at = 1;;) {
    size_t slash = id.find('/', at);
    parts.push_back(id.substr(at, slash == std::string_view::npos ? slash : slash - at));
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  if (parts.size() != 8 && parts.size() != 10) return std::nullopt;
  for (std::string_view part : parts) {
    if (part.empty()) return std::nullopt;
  }
  // The fixed words at their places; the names lie between them.
  constexpr std::pair<size_t, std::string_view> kFixed[] = {
      {0, "subscriptions"}, {2, "resourceGroups"}, {4, "providers"},
      {5, "Microsoft.Web"}, {6, "sites"},          {8, "slots"}};
  for (auto [at, word] : kFixed) {
    if (at < parts.size() && !sameFolded(parts[at], word)) return std::nullopt;
  }
  WebAppId out{std::string(parts[1]), std::string(parts[3]), std::string(parts[7]), {}};
  if (parts.size() == 10) out.slot = std::string(parts[9]);
  return out;
}

}  // namespace cfg
