#include "app/status_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cfg {
namespace {

using namespace std::chrono_literals;

// A status line without its ticker, on a clock the test moves.
struct Terminal {
  std::vector<std::string> writes;
  StatusLine::Clock::time_point now{};
  StatusLine line{[this](std::string_view s) { writes.emplace_back(s); }, nullptr, false,
                  [this] { return now; }};

  // What was written since the last call.
  std::vector<std::string> take() { return std::exchange(writes, {}); }
};

using Writes = std::vector<std::string>;

TEST(StatusLine, DrawsInPlaceAtMostEveryInterval) {
  Terminal t;
  t.line.pump();
  EXPECT_EQ(t.take(), Writes{});  // nothing to say yet
  t.line.setPhase("listing app settings");
  t.line.pump();
  EXPECT_EQ(t.take(), Writes{"\rlisting app settings\x1b[K"});
  t.line.pump();
  EXPECT_EQ(t.take(), Writes{});  // unchanged

  t.line.setSigningIn("AzureCLICredential");
  t.now += 99ms;
  t.line.pump();
  EXPECT_EQ(t.take(), Writes{});
  t.now += 1ms;
  t.line.pump();
  EXPECT_EQ(t.take(), Writes{"\rsigning in with AzureCLICredential\x1b[K"});

  // Changes within the interval collapse into one draw of the latest.
  t.line.setSigningIn("");
  t.line.setResolving(0, 3);
  t.line.setResolving(1, 3);
  t.now += 150ms;
  t.line.pump();
  EXPECT_EQ(t.take(), Writes{"\rresolving 1 of 3 references\x1b[K"});

  // Nothing more to wait for: erased at once, whatever the interval.
  t.line.setPhase("");
  EXPECT_EQ(t.take(), Writes{"\r\x1b[K"});
  t.now += 100ms;
  t.line.pump();
  EXPECT_EQ(t.take(), Writes{});
}

TEST(StatusLine, RegularLinesEraseItFirstAndItComesBackAnIntervalLater) {
  Terminal t;
  t.line.write("  A\n");
  EXPECT_EQ(t.take(), Writes{"  A\n"});  // nothing shown: the line as it is

  t.line.setPhase("resolving 0 of 2 references");
  t.now += 1s;
  t.line.pump();
  EXPECT_EQ(t.take(), Writes{"\rresolving 0 of 2 references\x1b[K"});
  t.line.setResolving(1, 2);
  t.now += 1s;
  t.line.write("  S (secret)\n");
  EXPECT_EQ(t.take(), Writes{"\r\x1b[K  S (secret)\n"});  // one write
  t.line.write("  T (secret)\n");
  EXPECT_EQ(t.take(), Writes{"  T (secret)\n"});
  t.now += 99ms;
  t.line.pump();
  EXPECT_EQ(t.take(), Writes{});
  t.now += 1ms;
  t.line.pump();
  EXPECT_EQ(t.take(), Writes{"\rresolving 1 of 2 references\x1b[K"});

  // finish() erases it for good; later lines go straight through.
  t.line.finish();
  EXPECT_EQ(t.take(), Writes{"\r\x1b[K"});
  t.line.setPhase("listing connection strings");
  t.now += 1s;
  t.line.pump();
  t.line.write("Failed\n");
  t.line.finish();
  EXPECT_EQ(t.take(), Writes{"Failed\n"});
}

// The width is the terminal's at each draw: a window made narrower gets a
// shorter line at the next draw, one made wider the whole text again.
TEST(StatusLine, CutToOneColumnLessThanTheTerminalAtEachDraw) {
  std::vector<std::string> writes;
  size_t columns = 12;
  auto now = StatusLine::Clock::time_point{};
  StatusLine line([&](std::string_view s) { writes.emplace_back(s); }, [&] { return columns; },
                  false, [&] { return now; });
  line.setPhase("listing app settings");
  line.pump();
  columns = 8;
  now += StatusLine::kInterval;
  line.pump();
  columns = 80;
  now += StatusLine::kInterval;
  line.pump();
  line.finish();
  EXPECT_EQ(writes, (Writes{"\rlisting app\x1b[K", "\rlisting\x1b[K",
                            "\rlisting app settings\x1b[K", "\r\x1b[K"}));
}

TEST(StatusLine, TickerDrawsChangesOnItsOwn) {
  std::mutex mu;
  std::vector<std::string> writes;
  StatusLine line(
      [&](std::string_view s) {
        std::lock_guard<std::mutex> lock(mu);
        writes.emplace_back(s);
      },
      nullptr);
  line.setPhase("listing app settings");
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (!writes.empty()) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  line.finish();
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(writes, (Writes{"\rlisting app settings\x1b[K", "\r\x1b[K"}));
}

}  // namespace
}  // namespace cfg
