#include "json/write.h"

#include <nlohmann/json.hpp>

namespace cfg {

std::string jsonQuote(std::string_view text) {
  // With the replace handler, dump() cannot throw for a string.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

}  // namespace cfg
