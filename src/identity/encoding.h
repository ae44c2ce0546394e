// Text encodings the token requests need: base64 (standard and URL-safe)
// and form/query encoding. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cfg {

std::string base64Encode(std::string_view bytes);
// URL-safe alphabet, no padding (as JWTs use it).
std::string base64UrlEncode(std::string_view bytes);

// Every byte but letters, digits and "-._~" as %XX.
std::string percentEncode(std::string_view text);

using FormFields = std::vector<std::pair<std::string, std::string>>;

// "k1=v1&k2=v2", each key and value percent-encoded; usable both as an
// application/x-www-form-urlencoded body and as a URL query.
std::string formEncode(const FormFields& fields);

// `url` with the fields added to its query.
std::string withQuery(std::string_view url, const FormFields& fields);

}  // namespace cfg
