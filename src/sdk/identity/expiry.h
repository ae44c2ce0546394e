// Expiry times as token answers write them: Unix seconds (as a JSON
// number or a text of digits), the Azure CLI's local "YYYY-MM-DD
// HH:MM:SS.ffffff", RFC 3339, and the older App Service identity
// endpoint's "MM/DD/YYYY hh:mm:ss PM +00:00". Safe from any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "core/clock.h"
#include "json/parse.h"

namespace cfg {

// Seconds since the Unix epoch as a time. The clock counts nanoseconds in 64
// bits, so only about 1678 to 2262 fits; nullopt beyond that, less a day
// of room for the caches' arithmetic around an expiry.
std::optional<TimePoint> unixTime(long long seconds);
// `seconds` after `now`, by the same bounds.
std::optional<TimePoint> secondsAfter(TimePoint now, long long seconds);

std::optional<TimePoint> parseUnixSeconds(std::string_view digits);
// In the local time zone, as the Azure CLI prints it.
std::optional<TimePoint> parseLocalDateTime(std::string_view text);
// "2025-01-02T03:04:05Z", with optional fraction and a "Z" or "+hh:mm" zone.
std::optional<TimePoint> parseRfc3339(std::string_view text);
// "09/14/2017 03:00:00 PM +00:00": month first, a 12-hour clock with AM or
// PM (a 24-hour clock without), and a "+hh:mm" zone.
std::optional<TimePoint> parseUsDateTime(std::string_view text);

// A whole number of seconds held as a JSON number or a text of digits.
std::optional<long long> secondsIn(const JsonValue& value);

// The member `key` of the object `j` read by secondsIn, as a time since the
// Unix epoch.
std::optional<TimePoint> unixSecondsMember(const JsonValue& j, const char* key);

}  // namespace cfg
