// Resolves N references spread over V vaults through a fake transport in
// which every request takes L milliseconds, and prints the wall time next
// to its bound: ceil(N/10) rounds of L, plus one challenge round trip per
// vault. Each vault challenges unsigned requests, as Key Vault does.
//   usage: references_resolve_bench N V L_MS
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "references/resolve_secrets.h"
#include "url/url.h"

namespace {

using namespace cfg;

class CountingCredential : public TokenCredential {
 public:
  Result<AccessToken> getToken(const Context&, const TokenRequest&) override {
    int n = ++count;
    return AccessToken{"tok-" + std::to_string(n),
                       std::chrono::system_clock::now() + std::chrono::hours(1)};
  }
  std::atomic<int> count{0};
};

std::atomic<int> requests{0};

Transport slowVaults(std::chrono::milliseconds latency) {
  return [latency](const Context& ctx, const Request& req) -> Result<Response> {
    ++requests;
    if (Status s = ctx.sleepFor(latency); !s.ok()) return s.error();
    Response r;
    bool signedReq = false;
    for (const Header& h : req.headers) {
      if (equalsIgnoreCase(h.name, "Authorization") && h.value.starts_with("Bearer tok-"))
        signedReq = true;
    }
    if (!signedReq) {
      r.status = 401;
      r.statusLine = "401 Unauthorized";
      r.headers.push_back({"WWW-Authenticate",
                           "Bearer authorization=\"https://login.microsoftonline.com/tenant-1\", "
                           "resource=\"https://vault.azure.net\""});
      return r;
    }
    r.status = 200;
    r.statusLine = "200 OK";
    r.body = R"({"value":"secret-value","id":"x","attributes":{"enabled":true}})";
    return r;
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s N V L_MS\n", argv[0]);
    return 2;
  }
  const int n = std::atoi(argv[1]);
  const int v = std::atoi(argv[2]);
  const int latencyMs = std::atoi(argv[3]);
  if (n <= 0 || v <= 0 || latencyMs < 0) {
    std::fprintf(stderr, "N and V must be positive, L_MS not negative\n");
    return 2;
  }

  SettingList records;
  for (int i = 0; i < n; ++i) {
    records.push_back(Setting{"S" + std::to_string(i),
                              "@Microsoft.KeyVault(SecretUri=https://kv" + std::to_string(i % v) +
                                  ".vault.azure.net/secrets/s" + std::to_string(i) + "/)",
                              true, ""});
  }
  CountingCredential cred;
  const Platform platform(systemClock(), systemRandom(), Environment(), runCommand,
                          slowVaults(std::chrono::milliseconds(latencyMs)), publicCloud());
  ResolveOptions options;
  std::atomic<int> lines{0};
  options.writeLine = [&lines](std::string_view) { ++lines; };

  auto start = std::chrono::steady_clock::now();
  resolveSecrets(Context::background(), platform, cred, records, options);
  double wallMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

  int failed = 0;
  for (const Setting& r : records) failed += r.errMsg.empty() ? 0 : 1;
  const int rounds = (n + kMaxResolutionsInFlight - 1) / kMaxResolutionsInFlight;
  const double boundMs = static_cast<double>(rounds + v) * latencyMs;
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "N=%d V=%d L=%dms wall=%.1fms bound=%.1fms (+10%%: %.1fms) %s tokens=%d requests=%d "
      "lines=%d failed=%d peak_rss=%ldKiB\n",
      n, v, latencyMs, wallMs, boundMs, boundMs * 1.1, wallMs <= boundMs * 1.1 ? "within" : "OVER",
      cred.count.load(), requests.load(), lines.load(), failed, usage.ru_maxrss);
  return wallMs <= boundMs * 1.1 && failed == 0 ? 0 : 1;
}
