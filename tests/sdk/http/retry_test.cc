#include "http/retry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "fakes/platform.h"

namespace cfg {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// Sun, 06 Nov 1994 08:49:37 GMT
const system_clock::time_point kNow = std::chrono::sys_days(std::chrono::year(1994) / 11 / 6) +
                                      std::chrono::hours(8) + std::chrono::minutes(49) +
                                      seconds(37);

// A clock fixed at kNow, and the jitter fixed at 0.5.
Platform fixedPlatform() {
  Platform p = testing::fakePlatform();
  p.now = [] { return kNow; };
  p.random = [] { return 0.5; };
  return p;
}

Response withStatus(int status, std::vector<Header> headers = {}) {
  Response r;
  r.status = status;
  r.headers = std::move(headers);
  return r;
}

TEST(RetryAfterDelay, FirstHeaderNamingAPositiveDelay) {
  struct Case {
    std::vector<Header> headers;
    std::optional<nanoseconds> delay;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"Retry-After-Ms", "1500"}}, milliseconds(1500)},
      {{{"x-ms-retry-after-ms", "250"}}, milliseconds(250)},
      {{{"Retry-After", "7"}}, seconds(7)},
      {{{"retry-after", "+3"}}, seconds(3)},
      // Order of preference, whatever the order on the wire.
      {{{"Retry-After", "9"}, {"x-ms-retry-after-ms", "20"}, {"Retry-After-Ms", "10"}},
       milliseconds(10)},
      {{{"Retry-After", "9"}, {"x-ms-retry-after-ms", "20"}}, milliseconds(20)},
      // A header without a positive delay gives way to the next.
      {{{"Retry-After-Ms", "0"}, {"Retry-After", "2"}}, seconds(2)},
      {{{"Retry-After-Ms", "-5"}, {"x-ms-retry-after-ms", "5"}}, milliseconds(5)},
      {{{"Retry-After-Ms", "soon"}, {"Retry-After", "1"}}, seconds(1)},
      {{{"Retry-After-Ms", ""}, {"Retry-After", "1"}}, seconds(1)},
      {{{"Retry-After-Ms", "1.5"}}, std::nullopt},
      {{{"Retry-After-Ms", "Sun, 06 Nov 1994 08:49:47 GMT"}},
       std::nullopt},  // dates only in Retry-After
      {{{"Retry-After", "0"}}, std::nullopt},
      {{{"Retry-After", "-1"}}, std::nullopt},
      {{{"Retry-After", "1 2"}}, std::nullopt},
      {{{"Retry-After", "garbage"}}, std::nullopt},
      // HTTP dates, against the injected clock.
      {{{"Retry-After", "Sun, 06 Nov 1994 08:49:47 GMT"}}, seconds(10)},
      {{{"Retry-After", "Sun, 06 Nov 1994 08:50:37 UTC"}}, seconds(60)},
      {{{"Retry-After", "Mon, 07 Nov 1994 08:49:37 GMT"}}, std::chrono::hours(24)},
      {{{"Retry-After", "Sun, 06 Nov 1994 08:49:37 GMT"}}, std::nullopt},  // now
      {{{"Retry-After", "Sun, 06 Nov 1994 08:49:27 GMT"}}, std::nullopt},  // past
      {{{"Retry-After", "Sun, 06 Nov 1994 08:49:47 PST"}}, std::nullopt},
      {{{"Retry-After", "Sunday, 06-Nov-94 08:49:47 GMT"}}, std::nullopt},
      {{{"Retry-After", "Sun, 31 Nov 1994 08:49:47 GMT"}}, std::nullopt},
      {{{"Retry-After", "Sun, 06 Nov 1994 24:00:00 GMT"}}, std::nullopt},
      // Too large to count is still "very long", never "none".
      {{{"Retry-After", "99999999999999999999999"}}, nanoseconds::max()},
      {{{"Retry-After-Ms", "9223372036854775807"}}, nanoseconds::max()},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const Header& h : c.headers) label += h.name + ": " + h.value + "; ";
    EXPECT_EQ(retryAfterDelay(withStatus(429, c.headers), kNow), c.delay) << label;
  }
}

TEST(BackoffDelay, GrowsWithJitterAndStopsAtTheCap) {
  RetryOptions o;
  struct Case {
    int n;
    double random;
    nanoseconds delay;
  };
  const Case cases[] = {
      {1, 0.0, milliseconds(640)},
      {1, 0.5, milliseconds(840)},
      {1, 0.999, nanoseconds(1'039'600'000)},
      {2, 0.0, milliseconds(1920)},
      {2, 0.5, milliseconds(2520)},
      {3, 0.0, milliseconds(4480)},
      {3, 0.5, milliseconds(5880)},
      {7, 0.0, seconds(60)},
      {6, 0.0, milliseconds(40320)},
      {6, 0.999, seconds(60)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backoffDelay(c.n, c.random, o), c.delay) << "n=" << c.n << " random=" << c.random;
  }
  // The jitter stays within [0.8, 1.3) of the plain delay.
  for (int n = 1; n <= 3; ++n) {
    nanoseconds plain = o.retryDelay * ((1 << n) - 1);
    for (double r = 0; r < 1; r += 0.01) {
      nanoseconds d = backoffDelay(n, r, o);
      EXPECT_GE(d, plain * 8 / 10);
      EXPECT_LT(d, plain * 13 / 10);
    }
  }
}

// The delay is worked out without libm; it must be what ldexp and llround
// give, for odd delays (halves included), every try count and both signs.
TEST(BackoffDelay, SameAsTheLibmFormula) {
  const nanoseconds delays[] = {nanoseconds(0),           nanoseconds(1),    nanoseconds(3),
                                nanoseconds(999'999'999), milliseconds(800), seconds(7)};
  const double randoms[] = {0.0, 0.1, 0.25, 0.5, 0.75, 0.999999};
  for (nanoseconds base : delays) {
    const nanoseconds caps[] = {seconds(60), std::chrono::hours(24 * 100'000)};
    for (nanoseconds cap : caps) {
      RetryOptions o;
      o.retryDelay = base;
      o.maxRetryDelay = cap;
      for (int n = -3; n <= 1100; n += (n < 70 ? 1 : 97)) {
        for (double r : randoms) {
          double delay =
              static_cast<double>(base.count()) * (std::ldexp(1.0, n) - 1) * (0.8 + r / 2);
          nanoseconds expected =
              delay < static_cast<double>(cap.count()) ? nanoseconds(std::llround(delay)) : cap;
          ASSERT_EQ(backoffDelay(n, r, o), expected)
              << "base=" << base.count() << " n=" << n << " random=" << r;
        }
      }
    }
  }
}

TEST(IsRetriableStatus, OnlyTransientStatuses) {
  for (int s : {408, 429, 500, 502, 503, 504}) EXPECT_TRUE(isRetriableStatus(s)) << s;
  for (int s : {200, 201, 204, 301, 400, 401, 403, 404, 409, 499, 501, 505, 599}) {
    EXPECT_FALSE(isRetriableStatus(s)) << s;
  }
}

// Plays a script of outcomes, one per try, and records the waits.
struct Script {
  std::vector<Result<Response>> outcomes;
  size_t tries = 0;
  std::vector<nanoseconds> waits;

  Attempt attempt() {
    return [this](const Context&) -> Result<Response> {
      if (tries >= outcomes.size()) return Error("script exhausted");
      return outcomes[tries++];
    };
  }
  RetryOptions options() {
    RetryOptions o;
    o.sleep = [this](const Context&, nanoseconds d) -> Status {
      waits.push_back(d);
      return {};
    };
    return o;
  }
};

Result<Response> noAnswer() { return Error("GET https://h/p: Connection refused"); }

TEST(SendWithRetries, FollowsTheRules) {
  struct Case {
    const char* what;
    std::vector<Result<Response>> outcomes;
    size_t tries;
    std::vector<nanoseconds> waits;
    std::optional<int> status;  // the outcome's status, or nullopt for its error
    std::string error;
  };
  const Case cases[] = {
      {"success at once", {withStatus(200)}, 1, {}, 200, ""},
      {"other statuses are the outcome at once", {withStatus(404)}, 1, {}, 404, ""},
      {"401 is not retried", {withStatus(401)}, 1, {}, 401, ""},
      {"503, 503, 200",
       {withStatus(503), withStatus(503), withStatus(200)},
       3,
       {milliseconds(840), milliseconds(2520)},
       200,
       ""},
      {"four answers are the most; the last one stands",
       {withStatus(500), withStatus(502), withStatus(504), withStatus(503), withStatus(200)},
       4,
       {milliseconds(840), milliseconds(2520), milliseconds(5880)},
       503,
       ""},
      {"no answer is retried, the last error stands",
       {noAnswer(), noAnswer(), noAnswer(), noAnswer()},
       4,
       {milliseconds(840), milliseconds(2520), milliseconds(5880)},
       std::nullopt,
       "GET https://h/p: Connection refused"},
      {"no answer, then an answer",
       {noAnswer(), withStatus(408), withStatus(201)},
       3,
       {milliseconds(840), milliseconds(2520)},
       201,
       ""},
      {"named delays replace the back-off",
       {withStatus(429, {{"Retry-After-Ms", "30"}}), withStatus(503, {{"Retry-After", "2"}}),
        withStatus(200)},
       3,
       {milliseconds(30), seconds(2)},
       200,
       ""},
      {"a named delay of exactly the cap is waited",
       {withStatus(429, {{"Retry-After", "60"}}), withStatus(200)},
       2,
       {seconds(60)},
       200,
       ""},
      {"a named delay over the cap ends the retries with that answer",
       {withStatus(429, {{"Retry-After", "61"}}), withStatus(200)},
       1,
       {},
       429,
       ""},
      {"... also as an HTTP date",
       {withStatus(503, {{"Retry-After", "Sun, 06 Nov 1994 08:51:00 GMT"}}), withStatus(200)},
       1,
       {},
       503,
       ""},
      {"a past date means the back-off",
       {withStatus(503, {{"Retry-After", "Sun, 06 Nov 1994 08:00:00 GMT"}}), withStatus(200)},
       2,
       {milliseconds(840)},
       200,
       ""},
      {"a failure that must not be retried ends at once",
       {Error("DefaultAzureCredential: failed to acquire a token.", ErrorKind::kNotRetriable),
        withStatus(200)},
       1,
       {},
       std::nullopt,
       "DefaultAzureCredential: failed to acquire a token."},
      {"... also when wrapped",
       {wrapError("getting token", Error("x", ErrorKind::kNotRetriable)), withStatus(200)},
       1,
       {},
       std::nullopt,
       "getting token: x"},
  };
  for (const Case& c : cases) {
    Script s;
    s.outcomes = c.outcomes;
    Result<Response> r =
        sendWithRetries(Context::background(), fixedPlatform(), s.attempt(), s.options());
    EXPECT_EQ(s.tries, c.tries) << c.what;
    EXPECT_EQ(s.waits, c.waits) << c.what;
    if (c.status) {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message();
      EXPECT_EQ(r->status, *c.status) << c.what;
    } else {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error().message(), c.error) << c.what;
    }
  }
}

TEST(SendWithRetries, TakesItsStatusesAndPerStatusDelaysFromTheRules) {
  // 410 waits grow from their own delay, 503 from retryDelay; 500 is not
  // in this set and ends the retries.
  Script s;
  s.outcomes = {withStatus(410), withStatus(503), withStatus(410), withStatus(500),
                withStatus(200)};
  RetryOptions o = s.options();
  o.maxRetries = 5;
  o.statusCodes = {410, 503};
  o.statusRetryDelays[410] = milliseconds(100);
  Result<Response> r = sendWithRetries(Context::background(), fixedPlatform(), s.attempt(), o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(s.tries, 4u);
  EXPECT_EQ(s.waits,
            (std::vector<nanoseconds>{milliseconds(105), milliseconds(2520), milliseconds(735)}));
}

TEST(SendWithRetries, TheContextsEndStopsAtOnce) {
  // Ends while waiting to retry: the wait is cut short.
  {
    auto [ctx, cancel] = withCancel(Context::background());
    int tries = 0;
    std::thread canceller([&cancel = cancel] {
      std::this_thread::sleep_for(milliseconds(20));
      cancel();
    });
    RetryOptions o;
    o.retryDelay = seconds(30);
    Result<Response> r = sendWithRetries(
        ctx, fixedPlatform(),
        [&](const Context&) -> Result<Response> {
          ++tries;
          return withStatus(503);
        },
        o);
    canceller.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "context canceled");
    EXPECT_EQ(tries, 1);
  }
  // Ends during a try: the retriable answer or error gives way to the reason.
  for (bool answered : {true, false}) {
    auto [ctx, cancel] = withCancel(Context::background());
    int tries = 0;
    Result<Response> r = sendWithRetries(
        ctx, fixedPlatform(),
        [&, &cancel = cancel](const Context&) -> Result<Response> {
          ++tries;
          cancel();
          if (answered) return withStatus(500);
          return noAnswer();
        },
        RetryOptions());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "context canceled");
    EXPECT_TRUE(isContextEnd(r.error()));
    EXPECT_EQ(tries, 1);
  }
  // A final answer is kept even when the context ends right after it.
  {
    auto [ctx, cancel] = withCancel(Context::background());
    Result<Response> r = sendWithRetries(
        ctx, fixedPlatform(),
        [&cancel = cancel](const Context&) -> Result<Response> {
          cancel();
          return withStatus(200);
        },
        RetryOptions());
    ASSERT_TRUE(r.ok());
  }
  // An ended context tries nothing.
  {
    auto [ctx, release] = withTimeout(Context::background(), nanoseconds(0));
    ctx.wait();
    int tries = 0;
    Result<Response> r = sendWithRetries(
        ctx, fixedPlatform(),
        [&](const Context&) -> Result<Response> {
          ++tries;
          return withStatus(200);
        },
        RetryOptions());
    release();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "context deadline exceeded");
    EXPECT_EQ(tries, 0);
  }
}

}  // namespace
}  // namespace cfg
