#include "identity/expiry.h"

#include <ctime>
#include <limits>

#include "http/message.h"
#include "json/parse.h"

namespace cfg {

namespace {

// Reads exactly `n` digits at `pos`.
bool digits(std::string_view s, size_t& pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += n;
  out = v;
  return true;
}

bool expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

std::tm civilTime(int y, int mo, int d, int h, int mi, int se) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  return tm;
}

// "YYYY-MM-DD?HH:MM:SS" with `sep` between date and time, then an optional
// fraction, which is skipped.
bool dateTime(std::string_view s, size_t& pos, char sep, std::tm& tm) {
  int y, mo, d, h, mi, se;
  if (!digits(s, pos, 4, y) || !expect(s, pos, '-') || !digits(s, pos, 2, mo) ||
      !expect(s, pos, '-') || !digits(s, pos, 2, d) || !expect(s, pos, sep) ||
      !digits(s, pos, 2, h) || !expect(s, pos, ':') || !digits(s, pos, 2, mi) ||
      !expect(s, pos, ':') || !digits(s, pos, 2, se)) {
    return false;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return false;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  tm = civilTime(y, mo, d, h, mi, se);
  return true;
}

constexpr long long kMaxUnixSeconds =
    std::chrono::duration_cast<std::chrono::seconds>(TimePoint::duration::max()).count() - 86400;

// "+hh:mm" or "-hh:mm" at `pos`, as seconds east of UTC.
bool zoneOffset(std::string_view s, size_t& pos, int& offset) {
  if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return false;
  int sign = s[pos] == '-' ? -1 : 1;
  ++pos;
  int oh, om;
  if (!digits(s, pos, 2, oh) || !expect(s, pos, ':') || !digits(s, pos, 2, om) || oh > 23 ||
      om > 59) {
    return false;
  }
  offset = sign * (oh * 3600 + om * 60);
  return true;
}

std::optional<TimePoint> utcAt(std::tm& tm, int offset) {
  std::time_t t = timegm(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return unixTime(t - offset);
}

}  // namespace

std::optional<TimePoint> unixTime(long long seconds) {
  if (seconds > kMaxUnixSeconds || seconds < -kMaxUnixSeconds) return std::nullopt;
  return TimePoint(std::chrono::seconds(seconds));
}

std::optional<TimePoint> secondsAfter(TimePoint now, long long seconds) {
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
  // Bounded so, the sum cannot overflow.
  if (seconds > 2 * kMaxUnixSeconds || seconds < -2 * kMaxUnixSeconds) return std::nullopt;
  std::optional<TimePoint> t = unixTime(whole.count() + seconds);
  if (!t) return std::nullopt;
  return *t + (now.time_since_epoch() - whole);  // now's fraction of a second
}

std::optional<TimePoint> parseUnixSeconds(std::string_view text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return unixTime(v);
}

std::optional<TimePoint> parseLocalDateTime(std::string_view text) {
  size_t pos = 0;
  std::tm tm;
  if (!dateTime(text, pos, ' ', tm) || pos != text.size()) return std::nullopt;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return unixTime(t);
}

std::optional<TimePoint> parseRfc3339(std::string_view text) {
  size_t pos = 0;
  std::tm tm;
  char sep = text.size() > 10 && (text[10] == 't') ? 't' : 'T';
  if (!dateTime(text, pos, sep, tm)) return std::nullopt;
  int offset = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (!zoneOffset(text, pos, offset)) {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  return utcAt(tm, offset);
}

std::optional<TimePoint> parseUsDateTime(std::string_view text) {
  size_t pos = 0;
  int mo, d, y, h, mi, se;
  if (!digits(text, pos, 2, mo) || !expect(text, pos, '/') || !digits(text, pos, 2, d) ||
      !expect(text, pos, '/') || !digits(text, pos, 4, y) || !expect(text, pos, ' ') ||
      !digits(text, pos, 2, h) || !expect(text, pos, ':') || !digits(text, pos, 2, mi) ||
      !expect(text, pos, ':') || !digits(text, pos, 2, se) || !expect(text, pos, ' ')) {
    return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || mi > 59 || se > 60) return std::nullopt;
  std::string_view rest = text.substr(pos);
  if (rest.size() > 3 && (rest[2] == ' ') &&
      (equalsIgnoreCase(rest.substr(0, 2), "AM") || equalsIgnoreCase(rest.substr(0, 2), "PM"))) {
    // 12 AM is midnight and 12 PM noon; the endpoint's own sample writes
    // "00:00:00 PM", which reads as noon the same way.
    if (h > 12) return std::nullopt;
    h = h % 12 + (equalsIgnoreCase(rest.substr(0, 2), "PM") ? 12 : 0);
    pos += 3;
  } else if (h > 23) {
    return std::nullopt;
  }
  int offset = 0;
  if (!zoneOffset(text, pos, offset) || pos != text.size()) return std::nullopt;
  std::tm tm = civilTime(y, mo, d, h, mi, se);
  return utcAt(tm, offset);
}

std::optional<long long> secondsIn(const JsonValue& value) {
  if (value.is_number_unsigned()) {
    unsigned long long u = value.get<unsigned long long>();
    if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
      return std::nullopt;
    return static_cast<long long>(u);
  }
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (!(d >= 0 && d < 1e12)) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (value.is_string()) {
    auto t = parseUnixSeconds(value.get_ref<const std::string&>());
    if (t) return std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count();
  }
  return std::nullopt;
}

std::optional<TimePoint> unixSecondsMember(const JsonValue& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return std::nullopt;
  std::optional<long long> s = secondsIn(*it);
  if (!s) return std::nullopt;
  return unixTime(*s);
}

}  // namespace cfg
