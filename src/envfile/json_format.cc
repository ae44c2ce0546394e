#include "envfile/json_format.h"

#include "json/write.h"

namespace cfg {

std::string buildJsonContent(const SettingList& settings) {
  if (settings.empty()) return "{}\n";
  std::string out = "{\n";
  for (size_t i = 0; i < settings.size(); ++i) {
    out += "  ";
    out += jsonQuote(settings[i].name);
    out += ": ";
    out += jsonQuote(settings[i].value);
    out += i + 1 < settings.size() ? ",\n" : "\n";
  }
  out += "}\n";
  return out;
}

}  // namespace cfg
