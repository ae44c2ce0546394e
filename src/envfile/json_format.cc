#include "envfile/json_format.h"

#include <nlohmann/json.hpp>

namespace cfg {

std::string jsonString(std::string_view text) {
  // With the replace handler, dump() cannot throw for a string.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

std::string buildJsonContent(const SettingList& settings) {
  if (settings.empty()) return "{}\n";
  std::string out = "{\n";
  for (size_t i = 0; i < settings.size(); ++i) {
    out += "  ";
    out += jsonString(settings[i].name);
    out += ": ";
    out += jsonString(settings[i].value);
    out += i + 1 < settings.size() ? ",\n" : "\n";
  }
  out += "}\n";
  return out;
}

}  // namespace cfg
