#include "identity/token_http.h"

#include "core/quote.h"
#include "http/request_line.h"
#include "identity/token_answer.h"
#include "json/parse.h"
#include "url/url_text.h"

namespace cfg {

namespace {

std::string normalizeNewlines(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      if (i + 1 < s.size() && s[i + 1] == '\n') continue;
      out += '\n';
    } else {
      out += s[i];
    }
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace

RetryOptions tokenRetryOptions(const CredentialOptions& opts) {
  RetryOptions retry;
  retry.retryDelay = opts.retryDelay;
  return retry;
}

Result<Response> sendWithBackoff(const Context& ctx, const Platform& platform, const Request& req,
                                 const RetryOptions& rules) {
  Result<Response> r = sendWithRetries(
      ctx, platform, [&](const Context& c) { return platform.transport(c, req); }, rules,
      describeRequest(req.method, req.url));
  if (auto reason = ctx.err()) return *reason;
  return r;
}

Result<AccessToken> parseTokenAnswer(const std::string& body,
                                     std::chrono::system_clock::time_point now) {
  return readTokenAnswerText(body, kIdentityEndpointAnswer, now);
}

std::string describeRefusal(const Request& req, const Response& resp) {
  std::string text = "authentication failed\n" + req.method + " " + urlWithoutQuery(req.url) +
                     "\nRESPONSE " + std::to_string(resp.status) + ": " + resp.statusLine;
  JsonValue j = parseJsonAnswer(resp.body);
  if (j.is_object()) {
    std::string code, description;
    auto field = [](const JsonValue& o, const char* key) -> std::string {
      auto it = o.find(key);
      if (it == o.end() || !it->is_string()) return std::string();
      // The endpoint's own words, line breaks kept, control sequences not.
      return escapeControls(normalizeNewlines(it->get<std::string>()), "\n\t");
    };
    if (auto e = j.find("error"); e != j.end() && e->is_object()) {
      // {"error": {"code": ..., "message": ...}}, as some identity endpoints answer
      code = field(*e, "code");
      description = field(*e, "message");
    } else if (e == j.end() && (j.contains("message") || j.contains("correlationId"))) {
      // App Service's identity endpoint: {"statusCode", "message", "correlationId"}
      description = field(j, "message");
      if (std::string id = field(j, "correlationId"); !id.empty()) {
        description +=
            (description.empty() ? "" : " ") + std::string("(correlation ID: ") + id + ")";
      }
    } else {
      code = field(j, "error");
      description = field(j, "error_description");
    }
    if (!code.empty() && !description.empty()) {
      text += "\n" + code + ": " + description;
    } else if (!code.empty() || !description.empty()) {
      text += "\n" + code + description;
    }
  }
  return text;
}

}  // namespace cfg
