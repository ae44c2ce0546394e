#include "core/log.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "core/ascii.h"
#include "core/quote.h"

namespace cfg {

namespace {

LogListener& listener() {
  static LogListener l;
  return l;
}

std::string_view levelName(LogLevel level) {
  switch (level) {
    case LogLevel::kVerbose:
      return "VERBOSE";
    case LogLevel::kInformational:
      return "INFO";
    case LogLevel::kWarning:
      return "WARNING";
    case LogLevel::kError:
      return "ERROR";
  }
  return "?";
}

// Headers whose values never carry a secret; the same short list the Azure
// SDKs log in the clear.
constexpr std::array<std::string_view, 16> kPlainHeaders = {"Accept",
                                                            "Accept-Encoding",
                                                            "Cache-Control",
                                                            "Connection",
                                                            "Content-Length",
                                                            "Content-Type",
                                                            "Date",
                                                            "ETag",
                                                            "Retry-After",
                                                            "Retry-After-Ms",
                                                            "User-Agent",
                                                            "x-ms-retry-after-ms",
                                                            "x-ms-request-id",
                                                            "x-ms-error-code",
                                                            "x-ms-client-request-id",
                                                            "x-ms-keyvault-service-version"};

}  // namespace

void setLogListener(LogListener l) { listener() = std::move(l); }

bool logEnabled() { return static_cast<bool>(listener()); }

void logWrite(LogLevel level, LogTopic topic, std::string_view message) {
  if (const LogListener& l = listener()) l(level, topic, message);
}

std::optional<LogLevel> parseLogLevel(std::string_view text) {
  if (equalsIgnoreCase(text, "verbose")) return LogLevel::kVerbose;
  if (equalsIgnoreCase(text, "info") || equalsIgnoreCase(text, "informational")) {
    return LogLevel::kInformational;
  }
  if (equalsIgnoreCase(text, "warning")) return LogLevel::kWarning;
  if (equalsIgnoreCase(text, "error")) return LogLevel::kError;
  return std::nullopt;
}

std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return escapeControls(out);
}

std::string formatLogLine(LogLevel level, std::string_view message,
                          std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(at.time_since_epoch()).count() % 1000;
  std::time_t secs = system_clock::to_time_t(at);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(ms < 0 ? 0 : ms));
  std::string line = "[";
  line += stamp;
  line += millis;
  line += "] ";
  line += levelName(level);
  line += ": ";
  line += oneLine(message);
  line += '\n';
  return line;
}

std::string redactUrl(std::string_view url) {
  if (size_t hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  std::string_view query;
  if (size_t q = url.find('?'); q != std::string_view::npos) {
    query = url.substr(q + 1);
    url = url.substr(0, q);
  }
  std::string out(url);
  // Drop "user:password@" from the authority.
  if (size_t scheme = out.find("://"); scheme != std::string::npos) {
    size_t start = scheme + 3;
    size_t end = out.find('/', start);
    size_t at = out.rfind('@', end == std::string::npos ? out.size() : end);
    if (at != std::string::npos && at >= start) out.erase(start, at + 1 - start);
  }
  if (query.empty()) return out;
  out += '?';
  bool first = true;
  while (true) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (!first) out += '&';
    first = false;
    size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    out += key;
    if (eq != std::string_view::npos) {
      out += '=';
      out += equalsIgnoreCase(key, "api-version") ? pair.substr(eq + 1) : kRedacted;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

std::string redactHeader(std::string_view name, std::string_view value) {
  for (std::string_view plain : kPlainHeaders) {
    if (equalsIgnoreCase(name, plain)) return oneLine(value);
  }
  return std::string(kRedacted);
}

}  // namespace cfg
