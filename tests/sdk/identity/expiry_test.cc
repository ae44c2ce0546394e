#include "identity/expiry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace cfg {
namespace {

long long secondsOf(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Sets TZ for one test and puts the old value back.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~LocalZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(ParseLocalDateTime, ReadsTheAzureCliFormInTheLocalZone) {
  {
    LocalZone utc("UTC0");
    auto t = parseLocalDateTime("2026-12-16 08:40:47.000000");
    ASSERT_TRUE(t);
    EXPECT_EQ(secondsOf(*t), 1797410447);
  }
  {
    LocalZone plusTwo("XYZ-2");  // two hours east of UTC
    auto t = parseLocalDateTime("2026-12-16 10:40:47.123456");
    ASSERT_TRUE(t);
    EXPECT_EQ(secondsOf(*t), 1797410447);
  }
  for (const char* bad : {"", "2026-12-16", "2026-12-16T08:40:47", "2026-12-16 08:40:47Z",
                          "2026-13-16 08:40:47", "2026-12-16 08:40:47.", "26-12-16 08:40:47"}) {
    EXPECT_FALSE(parseLocalDateTime(bad)) << bad;
  }
}

TEST(ParseRfc3339, ReadsZonesAndFractions) {
  struct Case {
    const char* text;
    long long want;  // -1: refused
  } cases[] = {
      {"2026-12-16T08:40:47Z", 1797410447},
      {"2026-12-16T08:40:47.5Z", 1797410447},
      {"2026-12-16T10:40:47+02:00", 1797410447},
      {"2026-12-16T07:10:47-01:30", 1797410447},
      {"2026-12-16t08:40:47z", 1797410447},
      {"2026-12-16T08:40:47", -1},
      {"2026-12-16 08:40:47Z", -1},
      {"2026-12-16T08:40:47+0200", -1},
      {"2026-12-16T08:40:47Zjunk", -1},
  };
  for (const Case& c : cases) {
    auto t = parseRfc3339(c.text);
    if (c.want < 0) {
      EXPECT_FALSE(t) << c.text;
    } else {
      ASSERT_TRUE(t) << c.text;
      EXPECT_EQ(secondsOf(*t), c.want) << c.text;
    }
  }
}

TEST(ParseUsDateTime, ReadsTheOlderAppServiceForm) {
  struct Case {
    const char* text;
    long long want;  // -1: refused
  } cases[] = {
      {"12/16/2026 08:40:47 AM +00:00", 1797410447},
      {"12/16/2026 08:40:47 PM +00:00", 1797410447 + 12 * 3600},
      {"12/16/2026 10:40:47 AM +02:00", 1797410447},
      {"12/16/2026 12:40:47 AM +00:00", 1797410447 - 8 * 3600},  // 12 AM: after midnight
      {"12/16/2026 12:40:47 PM +00:00", 1797410447 + 4 * 3600},  // 12 PM: after noon
      {"12/16/2026 00:40:47 PM +00:00",
       1797410447 + 4 * 3600},  // as the endpoint's sample writes it
      {"12/16/2026 20:40:47 +00:00", 1797410447 + 12 * 3600},
      {"12/16/2026 13:40:47 PM +00:00", -1},
      {"12/16/2026 08:40:47 AM", -1},
      {"16/12/2026 08:40:47 AM +00:00", -1},
      {"2026-12-16 08:40:47 AM +00:00", -1},
      {"12/16/2026 08:40:47 AM +00:00 ", -1},
  };
  for (const Case& c : cases) {
    auto t = parseUsDateTime(c.text);
    if (c.want < 0) {
      EXPECT_FALSE(t) << c.text;
    } else {
      ASSERT_TRUE(t) << c.text;
      EXPECT_EQ(secondsOf(*t), c.want) << c.text;
    }
  }
}

TEST(SecondsIn, TakesNumbersAndDigitTexts) {
  using json = JsonValue;
  EXPECT_EQ(secondsIn(json(1797410447)), 1797410447);
  EXPECT_EQ(secondsIn(json("1797410447")), 1797410447);
  EXPECT_EQ(secondsIn(json(3599.0)), 3599);
  EXPECT_FALSE(secondsIn(json("soon")));
  EXPECT_FALSE(secondsIn(json("-5")));
  EXPECT_FALSE(secondsIn(json("")));
  EXPECT_FALSE(secondsIn(json(nullptr)));
  EXPECT_FALSE(secondsIn(json(1e300)));
  EXPECT_FALSE(secondsIn(json(std::numeric_limits<uint64_t>::max())));  // no wrap to -1
}

// Times the clock cannot hold (it counts nanoseconds in 64 bits, up to the
// year 2262) are unreadable rather than wrapped around.
TEST(ExpiryRange, TimesBeyondTheClockAreRefused) {
  using json = JsonValue;
  EXPECT_EQ(secondsOf(*unixTime(1797410447)), 1797410447);
  EXPECT_EQ(secondsOf(*unixTime(-1)), -1);
  EXPECT_FALSE(unixTime(9223372036));
  EXPECT_FALSE(unixTime(-9223372036));
  EXPECT_FALSE(unixTime(std::numeric_limits<long long>::max()));
  EXPECT_FALSE(parseUnixSeconds("99999999999"));
  EXPECT_FALSE(parseRfc3339("9999-12-31T23:59:59Z"));
  EXPECT_FALSE(parseRfc3339("0026-12-16T09:40:47Z"));
  {
    LocalZone utc("UTC0");
    EXPECT_FALSE(parseLocalDateTime("9999-12-16 08:40:47.000000"));
  }
  EXPECT_FALSE(unixSecondsMember(json{{"exp", 99999999999LL}}, "exp"));
  EXPECT_FALSE(unixSecondsMember(json{{"exp", std::numeric_limits<uint64_t>::max()}}, "exp"));
  EXPECT_FALSE(unixSecondsMember(json{{"exp", 1e11}}, "exp"));

  TimePoint now = TimePoint(std::chrono::seconds(1797406848)) + std::chrono::milliseconds(250);
  EXPECT_EQ(secondsAfter(now, 3599), now + std::chrono::seconds(3599));
  EXPECT_EQ(secondsAfter(now, -60), now - std::chrono::seconds(60));
  EXPECT_FALSE(secondsAfter(now, 9000000000LL));
  EXPECT_FALSE(secondsAfter(now, std::numeric_limits<long long>::max()));
  EXPECT_FALSE(secondsAfter(now, std::numeric_limits<long long>::min()));
}

}  // namespace
}  // namespace cfg
