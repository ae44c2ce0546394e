#include "http/request_line.h"

#include "url/url_text.h"

namespace cfg {

std::string describeRequest(std::string_view method, std::string_view url) {
  std::string out(method);
  out += ' ';
  out += urlWithoutQuery(url);
  return out;
}

}  // namespace cfg
