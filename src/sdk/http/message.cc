#include "http/message.h"

#include <algorithm>

namespace cfg {

void Request::setHeader(std::string_view name, std::string value) {
  headers.erase(std::remove_if(headers.begin(), headers.end(),
                               [&](const Header& h) { return equalsIgnoreCase(h.name, name); }),
                headers.end());
  headers.push_back({std::string(name), std::move(value)});
}

std::optional<std::string> Response::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (equalsIgnoreCase(h.name, name)) return h.value;
  }
  return std::nullopt;
}

}  // namespace cfg
