// Test driver: builds the default credential chain from this process's
// environment with the real HTTPS client and asks it for tokens. It never
// prints a token, only its length and the start of its SHA-256, so that a
// test can tell which token was issued.
//
//   identity_drive SCOPE [--tenant T] [--claims JSON] [--threads N] [--repeat N]
//
// Prints one line "token len=N sha256=HEX16 expires_in=S" per request (in
// the order they end), or the error on standard error. Exit status: 0 when
// every request got a token, 1 otherwise, 2 for a bad command line.
#include <openssl/sha.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/console.h"
#include "http/client.h"
#include "identity/default_azure_credential.h"

namespace {

std::string sha256Prefix(const std::string& s) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), md);
  char hex[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md[i]);
  return hex;
}

int usage() {
  cfg::writeStderr(
      "usage: identity_drive SCOPE [--tenant T] [--claims JSON] [--threads N] [--repeat N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  cfg::TokenRequest req;
  req.scope = argv[1];
  int threads = 1, repeat = 1;
  for (int i = 2; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (flag == "--tenant") {
      req.tenantId = value;
    } else if (flag == "--claims") {
      req.claims = value;
    } else if (flag == "--threads") {
      threads = std::atoi(value.c_str());
    } else if (flag == "--repeat") {
      repeat = std::atoi(value.c_str());
    } else {
      return usage();
    }
  }
  if (threads < 1 || repeat < 1) return usage();

  const cfg::Platform platform(cfg::systemClock(), cfg::systemRandom(), cfg::Environment::process(),
                               cfg::runCommand, cfg::newHttpClient(), cfg::publicCloud());
  auto cred = cfg::newDefaultAzureCredential(platform, cfg::CredentialOptions());
  if (!cred.ok()) {
    cfg::writeStderr("Failed to authenticate: " + cred.error().message() + "\n");
    return 1;
  }

  std::atomic<int> failures{0};
  auto work = [&] {
    for (int r = 0; r < repeat; ++r) {
      auto t = (*cred)->getToken(cfg::Context::background(), req);
      if (!t.ok()) {
        ++failures;
        cfg::writeStderr(t.error().message() + "\n");
        continue;
      }
      auto left = std::chrono::duration_cast<std::chrono::seconds>(
          t->expiresOn - std::chrono::system_clock::now());
      cfg::writeStdout("token len=" + std::to_string(t->token.size()) +
                       " sha256=" + sha256Prefix(t->token) +
                       " expires_in=" + std::to_string(left.count()) + "\n");
    }
  };
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  return failures.load() == 0 ? 0 : 1;
}
