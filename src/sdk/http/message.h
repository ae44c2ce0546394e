// HTTP request and response values, as the clients build them and the
// transport carries them. Plain data; copy freely.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii.h"  // equalsIgnoreCase, for header names

namespace cfg {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string url;     // absolute https URL, query included
  std::vector<Header> headers;
  std::string body;
  // Limit on the whole exchange; none by default. Only short probes (the
  // managed identity endpoint) set one.
  std::optional<std::chrono::milliseconds> timeout;
  // Longest response body taken; the transport's own bound when unset.
  std::optional<std::size_t> maxBody;
  // Reach the host directly, whatever proxy the environment names (the
  // machine's own managed identity endpoints).
  bool noProxy = false;

  // Replaces any header of that name (compared without letter case).
  void setHeader(std::string_view name, std::string value);
};

struct Response {
  int status = 0;
  std::string statusLine;  // code and reason phrase, e.g. "404 Not Found"
  std::vector<Header> headers;
  std::string body;

  // The first header of that name, compared without letter case.
  std::optional<std::string> header(std::string_view name) const;
};

}  // namespace cfg
