// Form and query encoding, for the token requests. Pure functions; safe
// from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cfg {

// Every byte but letters, digits and "-._~" as %XX.
std::string percentEncode(std::string_view text);

using FormFields = std::vector<std::pair<std::string, std::string>>;

// "k1=v1&k2=v2", each key and value percent-encoded; usable both as an
// application/x-www-form-urlencoded body and as a URL query.
std::string formEncode(const FormFields& fields);

// `url` with the fields added to its query.
std::string withQuery(std::string_view url, const FormFields& fields);

}  // namespace cfg
