// The one way tests make a Platform: a fixed clock and random source, no
// environment variables, no program to run, no network, the public cloud.
// A test sets the pieces it drives (a scripted transport, a map of
// variables) on the value it gets.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "http/platform.h"

namespace cfg::testing {

// The moment every fake clock starts at: 2030-01-01T00:00:00Z.
inline TimePoint fakeNow() { return TimePoint(std::chrono::seconds(1893456000)); }

inline Platform fakePlatform(Transport transport = nullptr,
                             std::map<std::string, std::string> env = {}) {
  if (!transport) {
    transport = [](const Context&, const Request& req) -> Result<Response> {
      return Error("no network in this test: " + req.method + " " + req.url);
    };
  }
  return Platform(
      fakeNow, [] { return 0.5; }, Environment::fromMap(std::move(env)),
      [](const Context&, const Command& cmd) -> Result<ProcessResult> {
        return Error(cmd.program + ": not found on PATH", ErrorKind::kUnavailable);
      },
      std::move(transport), publicCloud());
}

}  // namespace cfg::testing
