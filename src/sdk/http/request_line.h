// How a request is named in error texts and reports: the method and the
// URL without its query, fragment or user information, which may carry
// secrets. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace cfg {

// "POST https://host/path" (see urlWithoutQuery).
std::string describeRequest(std::string_view method, std::string_view url);

}  // namespace cfg
