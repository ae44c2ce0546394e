#include "url/form.h"

#include <curl/curl.h>

namespace cfg {

std::string percentEncode(std::string_view text) {
  // libcurl escapes all but the unreserved characters; a null handle is
  // allowed since 7.82. A length of 0 would mean "up to the NUL".
  if (text.empty()) return {};
  char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (escaped == nullptr) return {};
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

std::string formEncode(const FormFields& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += percentEncode(k);
    out += '=';
    out += percentEncode(v);
  }
  return out;
}

std::string withQuery(std::string_view url, const FormFields& fields) {
  std::string out(url);
  if (fields.empty()) return out;
  size_t q = out.find('?');
  if (q == std::string::npos) {
    out += '?';
  } else if (q + 1 != out.size() && out.back() != '&') {
    out += '&';
  }
  return out + formEncode(fields);
}

}  // namespace cfg
