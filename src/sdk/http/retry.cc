#include "http/retry.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>

#include "core/log.h"

namespace cfg {

namespace {

using std::chrono::nanoseconds;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// A whole number with an optional sign, nothing else; a number too large
// for 64 bits saturates, since it can only mean "very long".
std::optional<int64_t> parseInteger(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    v = v > (kMax - digit) / 10 ? kMax : v * 10 + digit;
  }
  return negative ? -v : v;
}

nanoseconds scaled(int64_t count, int64_t unitNanos) {
  return nanoseconds(count > kMax / unitNanos ? kMax : count * unitNanos);
}

int parseFixed(std::string_view s, size_t pos, size_t len) {
  int v = 0;
  for (size_t i = pos; i < pos + len; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

int indexOf(std::string_view word, std::span<const std::string_view> names) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (equalsIgnoreCase(word, names[i])) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

const std::set<int>& standardRetriableStatuses() {
  static const std::set<int> statuses = {408, 429, 500, 502, 503, 504};
  return statuses;
}

bool isRetriableStatus(int status) { return standardRetriableStatuses().count(status) != 0; }

std::optional<std::chrono::system_clock::time_point> parseHttpDate(std::string_view s) {
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  static constexpr std::string_view days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (s.size() != 29 || s[3] != ',' || s[4] != ' ' || s[7] != ' ' || s[11] != ' ' || s[16] != ' ' ||
      s[19] != ':' || s[22] != ':' || s[25] != ' ') {
    return std::nullopt;
  }
  std::string_view zone = s.substr(26);
  if (indexOf(s.substr(0, 3), days) < 0 || (zone != "GMT" && zone != "UTC")) return std::nullopt;
  int month = indexOf(s.substr(8, 3), months) + 1;
  int day = parseFixed(s, 5, 2), year = parseFixed(s, 12, 4);
  int hour = parseFixed(s, 17, 2), minute = parseFixed(s, 20, 2), second = parseFixed(s, 23, 2);
  if (month < 1 || day < 1 || year < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    return std::nullopt;
  }
  std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                                  std::chrono::day(day)};
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second);
}

std::optional<nanoseconds> retryAfterDelay(const Response& resp,
                                           std::chrono::system_clock::time_point now) {
  struct Source {
    std::string_view header;
    int64_t unitNanos;
    bool dateAllowed;
  };
  static constexpr Source sources[] = {
      {"Retry-After-Ms", 1'000'000, false},
      {"x-ms-retry-after-ms", 1'000'000, false},
      {"Retry-After", 1'000'000'000, true},
  };
  for (const Source& src : sources) {
    std::optional<std::string> value = resp.header(src.header);
    if (!value || value->empty()) continue;
    if (std::optional<int64_t> n = parseInteger(*value)) {
      if (*n > 0) return scaled(*n, src.unitNanos);
      continue;
    }
    if (src.dateAllowed) {
      if (auto at = parseHttpDate(*value); at && *at > now) {
        return std::chrono::duration_cast<nanoseconds>(*at - now);
      }
    }
  }
  return std::nullopt;
}

namespace {

// 2 to the power n, exactly as std::ldexp(1.0, n) gives it (doubling and
// halving a power of two is exact, up to infinity and down to zero); done
// here so that the program links nothing of libm.
double powerOfTwo(int n) {
  n = std::clamp(n, -1100, 1100);
  double p = 1;
  for (; n > 0; --n) p *= 2;
  for (; n < 0; ++n) p /= 2;
  return p;
}

nanoseconds backoff(int n, double random, nanoseconds base, nanoseconds max) {
  double factor = 0.8 + random / 2;
  double steps = powerOfTwo(n) - 1;
  double delay = static_cast<double>(base.count()) * steps * factor;
  double cap = static_cast<double>(max.count());
  if (!(delay < cap)) return max;
  // Rounded half away from zero, as std::llround would, and for the same
  // reason as above (the whole part of a delay below the cap is exact in a
  // double, and so is the fraction left).
  auto whole = static_cast<nanoseconds::rep>(delay);
  double fraction = delay - static_cast<double>(whole);
  if (fraction >= 0.5) ++whole;
  if (fraction <= -0.5) --whole;
  return nanoseconds(whole);
}

}  // namespace

nanoseconds backoffDelay(int n, double random, const RetryOptions& options) {
  return backoff(n, random, options.retryDelay, options.maxRetryDelay);
}

std::string retryMessage(std::string_view request, const Result<Response>& outcome, int tryNo,
                         int tries, std::chrono::nanoseconds wait) {
  std::string text = "Retry: ";
  text += request.empty() ? std::string_view("request") : request;
  if (outcome.ok()) {
    text += " answered " +
            (outcome->statusLine.empty() ? std::to_string(outcome->status) : outcome->statusLine);
  } else {
    text += " failed (" + outcome.error().message() + ")";
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", std::chrono::duration<double>(wait).count());
  text += " on try " + std::to_string(tryNo) + " of " + std::to_string(tries) + "; waiting " +
          seconds + " s before try " + std::to_string(tryNo + 1);
  return text;
}

Result<Response> sendWithRetries(const Context& ctx, const Platform& platform,
                                 const Attempt& attempt, const RetryOptions& options,
                                 std::string_view request) {
  for (int tryNo = 1;; ++tryNo) {
    if (auto reason = ctx.err()) return *reason;
    Result<Response> result = attempt(ctx);
    if (result.ok() && options.statusCodes.count(result->status) == 0) return result;
    if (auto reason = ctx.err()) return *reason;
    if (!result.ok() && result.error().is(ErrorKind::kNotRetriable)) return result;
    if (tryNo > options.maxRetries) return result;

    nanoseconds delay{};
    std::optional<nanoseconds> named;
    if (result.ok()) {
      named = retryAfterDelay(*result, platform.now());
    }
    if (named) {
      // The service asks for more than we are willing to wait: its answer
      // stands.
      if (*named > options.maxRetryDelay) return result;
      delay = *named;
    } else {
      nanoseconds base = options.retryDelay;
      if (result.ok()) {
        if (auto it = options.statusRetryDelays.find(result->status);
            it != options.statusRetryDelays.end()) {
          base = it->second;
        }
      }
      delay = backoff(tryNo, platform.random(), base, options.maxRetryDelay);
    }
    if (logEnabled()) {
      logWrite(LogLevel::kInformational, LogTopic::kRetry,
               retryMessage(request, result, tryNo, options.maxRetries + 1, delay));
    }
    Status slept = options.sleep ? options.sleep(ctx, delay) : ctx.sleepFor(delay);
    if (!slept.ok()) return slept.error();
  }
}

}  // namespace cfg
