#include "identity/token_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace cfg {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

// A clock the test moves by hand.
struct ManualClock {
  std::atomic<long long> seconds{1893456000};
  Clock clock() {
    return [this] { return system_clock::time_point(std::chrono::seconds(seconds.load())); };
  }
  system_clock::time_point in(std::chrono::seconds d) {
    return system_clock::time_point(std::chrono::seconds(seconds.load()) + d);
  }
};

TokenRequest vault() { return {"https://vault.azure.net/.default", "", ""}; }

TEST(TokenCache, TenConcurrentCallersShareOneFetch) {
  ManualClock clock;
  TokenCache cache(clock.clock());
  std::atomic<int> fetches{0};
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::future<Result<AccessToken>>> results;
  for (int i = 0; i < 10; ++i) {
    results.push_back(std::async(std::launch::async, [&] {
      start.wait();
      return cache.get(Context::background(), vault(), [&](const Context&) -> Result<AccessToken> {
        ++fetches;
        std::this_thread::sleep_for(200ms);
        return AccessToken{"tok", clock.in(1h)};
      });
    }));
  }
  go.set_value();
  for (auto& f : results) {
    Result<AccessToken> r = f.get();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->token, "tok");
  }
  EXPECT_EQ(fetches.load(), 1);
}

TEST(TokenCache, KeysDifferByScopeTenantAndClaims) {
  ManualClock clock;
  TokenCache cache(clock.clock());
  int fetches = 0;
  auto fetch = [&](const Context&) -> Result<AccessToken> {
    ++fetches;
    return AccessToken{"t" + std::to_string(fetches), clock.in(1h)};
  };
  TokenRequest requests[] = {
      {"https://vault.azure.net/.default", "", ""},
      {"https://management.azure.com/.default", "", ""},
      {"https://vault.azure.net/.default", "tenant-b", ""},
      {"https://vault.azure.net/.default", "", R"({"access_token":{"acrs":{"essential":true}}})"},
  };
  for (const TokenRequest& r : requests)
    ASSERT_TRUE(cache.get(Context::background(), r, fetch).ok());
  EXPECT_EQ(fetches, 4);
  for (const TokenRequest& r : requests)
    ASSERT_TRUE(cache.get(Context::background(), r, fetch).ok());
  EXPECT_EQ(fetches, 4);
}

TEST(TokenCache, RenewsBeforeExpiry) {
  struct Case {
    std::chrono::seconds lifetime, later;
    bool refetch;
  } cases[] = {
      {3600s, 54min, false},
      {3600s, 56min, true},  // inside the last five minutes
      {240s, 100s, false},   // a short-lived token is renewed at half its life
      {240s, 130s, true},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    TokenCache cache(clock.clock());
    int fetches = 0;
    auto fetch = [&](const Context&) -> Result<AccessToken> {
      ++fetches;
      return AccessToken{"t" + std::to_string(fetches), clock.in(c.lifetime)};
    };
    ASSERT_TRUE(cache.get(Context::background(), vault(), fetch).ok());
    clock.seconds += c.later.count();
    Result<AccessToken> r = cache.get(Context::background(), vault(), fetch);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->token, c.refetch ? "t2" : "t1") << c.lifetime.count() << "s, " << c.later.count();
  }
}

TEST(TokenCache, FailureIsNotKeptAndAFailedRenewalKeepsTheValidToken) {
  ManualClock clock;
  TokenCache cache(clock.clock());
  std::vector<Result<AccessToken>> script = {Error("refused"), AccessToken{"t1", clock.in(1h)},
                                             Error("renewal refused"),
                                             AccessToken{"t2", clock.in(2h)}};
  size_t next = 0;
  auto fetch = [&](const Context&) { return script[next++]; };

  Result<AccessToken> first = cache.get(Context::background(), vault(), fetch);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message(), "refused");
  EXPECT_EQ(cache.get(Context::background(), vault(), fetch)->token, "t1");

  clock.seconds += 57 * 60;  // inside the renewal window
  Result<AccessToken> kept = cache.get(Context::background(), vault(), fetch);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->token, "t1");
  EXPECT_EQ(next, 3u);
  // The next try waits a little instead of hitting the source each call.
  EXPECT_EQ(cache.get(Context::background(), vault(), fetch)->token, "t1");
  EXPECT_EQ(next, 3u);
  clock.seconds += 31;
  EXPECT_EQ(cache.get(Context::background(), vault(), fetch)->token, "t2");
}

TEST(TokenCache, ForgetsOnlyTheRefusedTokenOfItsKey) {
  struct Case {
    const char* what;
    TokenRequest key;
    std::string token;
    bool refetched;
  } cases[] = {
      {"the kept token", vault(), "t1", true},
      {"a token no longer kept", vault(), "t0", false},
      {"the same token under another key",
       {"https://vault.azure.net/.default", "t", ""},
       "t1",
       false},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    TokenCache cache(clock.clock());
    int fetches = 0;
    auto fetch = [&](const Context&) -> Result<AccessToken> {
      return AccessToken{"t" + std::to_string(++fetches), clock.in(1h)};
    };
    ASSERT_EQ(cache.get(Context::background(), vault(), fetch)->token, "t1");
    cache.forget(c.key, c.token);
    EXPECT_EQ(cache.get(Context::background(), vault(), fetch)->token, c.refetched ? "t2" : "t1")
        << c.what;
  }
}

TEST(TokenCache, WaitersShareTheFetchError) {
  ManualClock clock;
  TokenCache cache(clock.clock());
  std::atomic<int> fetches{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto fetch = [&](const Context&) -> Result<AccessToken> {
    ++fetches;
    released.wait();
    return Error("the source refused");
  };
  auto first = std::async(std::launch::async,
                          [&] { return cache.get(Context::background(), vault(), fetch); });
  while (fetches.load() == 0) std::this_thread::sleep_for(1ms);
  auto second = std::async(std::launch::async,
                           [&] { return cache.get(Context::background(), vault(), fetch); });
  std::this_thread::sleep_for(50ms);  // let the second caller start waiting
  release.set_value();
  EXPECT_EQ(first.get().error().message(), "the source refused");
  EXPECT_EQ(second.get().error().message(), "the source refused");
  EXPECT_EQ(fetches.load(), 1);
}

TEST(TokenCache, AWaiterStopsWhenItsContextEnds) {
  ManualClock clock;
  TokenCache cache(clock.clock());
  std::atomic<int> fetches{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto fetch = [&](const Context&) -> Result<AccessToken> {
    ++fetches;
    released.wait();
    return AccessToken{"tok", clock.in(1h)};
  };
  auto owner = std::async(std::launch::async,
                          [&] { return cache.get(Context::background(), vault(), fetch); });
  while (fetches.load() == 0) std::this_thread::sleep_for(1ms);

  auto [ctx, cancel] = withCancel(Context::background());
  auto waiter =
      std::async(std::launch::async, [&, c = ctx] { return cache.get(c, vault(), fetch); });
  std::this_thread::sleep_for(20ms);
  cancel();
  Result<AccessToken> stopped = waiter.get();
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message(), "context canceled");

  release.set_value();
  EXPECT_EQ(owner.get()->token, "tok");
  EXPECT_EQ(fetches.load(), 1);
}

TEST(TokenCache, AFetchEndedByItsCallersContextLeavesOthersToTryAgain) {
  ManualClock clock;
  TokenCache cache(clock.clock());
  std::atomic<int> fetches{0};
  auto [ctx, cancel] = withCancel(Context::background());
  auto fetch = [&](const Context& c) -> Result<AccessToken> {
    if (++fetches == 1) {
      c.wait();  // the first caller's context ends while it fetches
      return *c.err();
    }
    return AccessToken{"tok", clock.in(1h)};
  };
  auto first =
      std::async(std::launch::async, [&, c = ctx] { return cache.get(c, vault(), fetch); });
  while (fetches.load() == 0) std::this_thread::sleep_for(1ms);
  auto second = std::async(std::launch::async,
                           [&] { return cache.get(Context::background(), vault(), fetch); });
  std::this_thread::sleep_for(20ms);
  cancel();
  EXPECT_EQ(first.get().error().message(), "context canceled");
  Result<AccessToken> r = second.get();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->token, "tok");
  EXPECT_EQ(fetches.load(), 2);
}

}  // namespace
}  // namespace cfg
