// The body of a token endpoint's answer (Entra ID, workload identity and
// every managed identity endpoint): read as a token, and described as a
// refusal.
#include <chrono>
#include <string>

#include "http/message.h"
#include "identity/token_http.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(cfg::fuzz::text(data, size));
  auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1797406848));
  (void)cfg::parseTokenAnswer(body, now);

  cfg::Request req;
  req.method = "POST";
  req.url = "https://login.microsoftonline.com/t/oauth2/v2.0/token?x=1";
  cfg::Response resp;
  resp.status = 400;
  resp.statusLine = "400 Bad Request";
  resp.body = std::move(body);
  (void)cfg::describeRefusal(req, resp);
  return 0;
}
