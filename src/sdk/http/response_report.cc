#include "http/response_report.h"

#include <initializer_list>
#include <optional>

#include "core/log.h"
#include "core/quote.h"
#include "http/json_indent.h"
#include "http/request_line.h"
#include "json/parse.h"

namespace cfg {

namespace {

constexpr std::string_view kSeparator =
    "--------------------------------------------------------------------------------\n";

// "code" of the JSON body. An "error" (or "odata.error") member that is
// present decides on its own: when it is no object or has no string code,
// there is no JSON code at all.
std::string codeFromJson(std::string_view body) {
  JsonValue doc;
  try {
    doc = parseJsonAnswer(body);
  } catch (const std::exception&) {
    return {};
  }
  if (!doc.is_object()) return {};
  const JsonValue* obj = &doc;
  for (const char* wrapper : {"error", "odata.error"}) {
    auto it = doc.find(wrapper);
    if (it != doc.end()) {
      if (!it->is_object()) return {};
      obj = &*it;
      break;
    }
  }
  auto code = obj->find("code");
  if (code == obj->end() || !code->is_string()) return {};
  return code->get<std::string>();
}

// CR LF line ends as LF, which a terminal shows alike.
std::string withoutCarriageReturns(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

bool isWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Matches "<", "/" when `closing`, an optional "prefix:", then "Code>" or
// "code>" at `i`; returns the position after the tag, or npos.
size_t matchCodeTag(std::string_view s, size_t i, bool closing) {
  if (i >= s.size() || s[i] != '<') return std::string_view::npos;
  ++i;
  if (closing) {
    if (i >= s.size() || s[i] != '/') return std::string_view::npos;
    ++i;
  }
  auto nameAt = [&](size_t p) {
    return p + 5 <= s.size() && (s[p] == 'C' || s[p] == 'c') && s.substr(p + 1, 4) == "ode>";
  };
  size_t w = i;
  while (w < s.size() && isWordChar(s[w])) ++w;
  if (w > i && w < s.size() && s[w] == ':' && nameAt(w + 1)) return w + 6;
  if (nameAt(i)) return i + 5;
  return std::string_view::npos;
}

std::string codeFromXml(std::string_view s) {
  for (size_t lt = s.find('<'); lt != std::string_view::npos; lt = s.find('<', lt + 1)) {
    size_t i = matchCodeTag(s, lt, false);
    if (i == std::string_view::npos) continue;
    while (i < s.size() && isXmlSpace(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && isWordChar(s[i])) ++i;
    if (i == start) continue;
    size_t end = i;
    while (i < s.size() && isXmlSpace(s[i])) ++i;
    if (matchCodeTag(s, i, true) != std::string_view::npos) {
      return std::string(s.substr(start, end - start));
    }
  }
  return {};
}

// The "error" object of a JSON body, or nullptr.
const JsonValue* errorObject(const JsonValue& doc) {
  if (!doc.is_object()) return nullptr;
  for (const char* wrapper : {"error", "odata.error"}) {
    auto it = doc.find(wrapper);
    if (it != doc.end()) return it->is_object() ? &*it : nullptr;
  }
  return nullptr;
}

std::string stringMember(const JsonValue& obj, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    auto it = obj.find(name);
    if (it != obj.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}

}  // namespace

std::string serviceErrorSummary(const Response& resp) {
  std::string out = resp.statusLine.empty() ? std::to_string(resp.status) : resp.statusLine;
  std::string code = serviceErrorCode(resp);
  out += code.empty() ? ", error code unavailable" : ", error code " + oneLine(code);
  JsonValue doc = parseJsonAnswer(resp.body);
  if (const JsonValue* error = errorObject(doc)) {
    std::string message = stringMember(*error, {"message", "Message"});
    if (!message.empty()) out += ": " + oneLine(message);
    for (const char* inner : {"innererror", "innerError"}) {
      auto it = error->find(inner);
      if (it == error->end() || !it->is_object()) continue;
      std::string innerCode = stringMember(*it, {"code"});
      if (!innerCode.empty()) out += " (inner error code " + oneLine(innerCode) + ")";
      break;
    }
  }
  return out;
}

Error serviceError(const Request& req, const Response& resp) {
  return Error(describeRequest(req.method, req.url) + ": " + serviceErrorSummary(resp));
}

std::string serviceErrorCode(const Response& resp) {
  if (auto h = resp.header("x-ms-error-code"); h && !h->empty()) return *h;
  if (resp.body.empty()) return {};
  std::string code = codeFromJson(resp.body);
  if (code.empty()) code = codeFromXml(resp.body);
  return code;
}

std::string responseReport(std::string_view method, std::string_view url, const Response& resp) {
  std::string out = describeRequest(method, url);
  out += '\n';
  out += kSeparator;
  out += "RESPONSE " + std::to_string(resp.status) + ": " + resp.statusLine + "\n";
  std::string code = serviceErrorCode(resp);
  if (code.empty()) {
    out += "ERROR CODE UNAVAILABLE\n";
  } else {
    out += "ERROR CODE: " + oneLine(code) + "\n";
  }
  out += kSeparator;
  if (resp.body.empty()) {
    out += "Response contained no body\n";
  } else {
    // The body's lines as they are, but never a terminal's control sequence.
    std::optional<std::string> indented = indentJson(resp.body);
    out += escapeControls(withoutCarriageReturns(indented ? *indented : resp.body), "\n\t");
    out += '\n';
  }
  out += kSeparator;
  return out;
}

Error responseError(const Request& req, const Response& resp) {
  return Error(responseReport(req.method, req.url, resp));
}

}  // namespace cfg
