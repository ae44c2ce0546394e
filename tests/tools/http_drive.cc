// Test driver for the HTTP layer: sends one request (or several, one after
// another) through the standard retries and the real HTTPS client, under a
// context that the console interrupt cancels, and prints what came back.
//
//   http_drive [--method M] [--header "Name: value"]... [--body TEXT]
//              [--count N] [--retry-delay-ms N] [--handshake-timeout-ms N] URL
//
// Per request, on stdout: "tries=<n> status=<code> line=<status line>", then
// the response report when the status is not 200; or "error: <text>". After
// an interrupt: "canceled_after_ms=<n>", the time from the context's end to
// the request's return. Exit status: 0 all 200, 1 an error, 2 another status,
// 64 a bad command line.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/interrupt.h"
#include "http/client.h"
#include "http/response_report.h"
#include "http/retry.h"

namespace {

using Clock = std::chrono::steady_clock;

int usage() {
  cfg::writeStderr(
      "usage: http_drive [--method M] [--header \"Name: value\"]... [--body TEXT] [--count N]\n"
      "                  [--retry-delay-ms N] [--handshake-timeout-ms N] URL\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  cfg::Request req;
  req.method = "GET";
  int count = 1;
  cfg::RetryOptions retry;
  cfg::ClientOptions clientOptions = cfg::clientOptionsFromEnvironment();
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "--method" && hasValue) {
      req.method = args[++i];
    } else if (a == "--header" && hasValue) {
      const std::string& h = args[++i];
      size_t colon = h.find(':');
      if (colon == std::string::npos) return usage();
      size_t v = h.find_first_not_of(' ', colon + 1);
      req.headers.push_back({h.substr(0, colon), v == std::string::npos ? "" : h.substr(v)});
    } else if (a == "--body" && hasValue) {
      req.body = args[++i];
    } else if (a == "--count" && hasValue) {
      count = std::atoi(args[++i].c_str());
    } else if (a == "--retry-delay-ms" && hasValue) {
      retry.retryDelay = std::chrono::milliseconds(std::atol(args[++i].c_str()));
    } else if (a == "--handshake-timeout-ms" && hasValue) {
      clientOptions.handshakeTimeout = std::chrono::milliseconds(std::atol(args[++i].c_str()));
    } else if (a.rfind("--", 0) != 0 && req.url.empty()) {
      req.url = a;
    } else {
      return usage();
    }
  }
  if (req.url.empty() || count < 1) return usage();

  auto [ctx, release] = cfg::notifyInterrupt(cfg::Context::background());
  std::atomic<int64_t> endedAt{0};
  cfg::Context::Subscription watch =
      ctx.onDone([&endedAt] { endedAt = Clock::now().time_since_epoch().count(); });
  const cfg::Platform platform(cfg::systemClock(), cfg::systemRandom(), cfg::Environment::process(),
                               cfg::runCommand, cfg::newHttpClient(clientOptions),
                               cfg::publicCloud());
  const cfg::Transport& http = platform.transport;

  int status = 0;
  for (int n = 0; n < count && status == 0; ++n) {
    int tries = 0;
    cfg::Result<cfg::Response> resp = cfg::sendWithRetries(
        ctx, platform,
        [&](const cfg::Context& c) {
          ++tries;
          return http(c, req);
        },
        retry);
    int64_t returnedAt = Clock::now().time_since_epoch().count();
    if (!resp.ok()) {
      cfg::writeStdout("error: " + resp.error().message() + "\n");
      if (int64_t at = endedAt.load(); at != 0) {
        auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration(returnedAt - at));
        cfg::writeStdout("canceled_after_ms=" + std::to_string(waited.count()) + "\n");
      }
      status = 1;
      break;
    }
    cfg::writeStdout("tries=" + std::to_string(tries) + " status=" + std::to_string(resp->status) +
                     " line=" + resp->statusLine + "\n");
    if (resp->status != 200) {
      cfg::writeStdout(cfg::responseReport(req.method, req.url, *resp));
      status = 2;
    }
  }
  watch.reset();
  release();
  return status;
}
