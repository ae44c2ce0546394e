// What can be read of a URL from its text alone, without parsing it: the
// form that names a request in messages and whether it is an https URL.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace cfg {

// "https://host:443/a/b" for "https://user@host:443/a/b?x=1#f": the scheme,
// host (with port) and path as sent (still percent-encoded), never the
// query, fragment or user information, which may carry secrets. A text
// without "://" is returned up to its query.
std::string urlWithoutQuery(std::string_view url);

// Whether `url` starts with "https://" (in any letter case) and has
// something after it.
bool isHttpsUrl(std::string_view url);

}  // namespace cfg
