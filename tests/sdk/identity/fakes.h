// Stand-ins for the network, the process runner and the clock, for the
// credential tests. Each records what it was asked and answers with a
// function the test sets. Thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/platform.h"
#include "identity/credential_options.h"
#include "identity/default_azure_credential.h"
#include "identity/developer_tool.h"
#include "identity/environment_credential.h"
#include "identity/managed_identity_credential.h"
#include "identity/workload_identity_credential.h"

namespace cfg::testing {

inline Response answer(int status, std::string body, std::vector<Header> headers = {}) {
  static const std::map<int, std::string> kPhrases = {{200, "OK"},
                                                      {400, "Bad Request"},
                                                      {401, "Unauthorized"},
                                                      {403, "Forbidden"},
                                                      {404, "Not Found"},
                                                      {500, "Internal Server Error"},
                                                      {503, "Service Unavailable"}};
  Response r;
  r.status = status;
  auto it = kPhrases.find(status);
  r.statusLine = std::to_string(status) + (it != kPhrases.end() ? " " + it->second : "");
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

class FakeHttp {
 public:
  using Answer = std::function<Result<Response>(const Request&)>;

  explicit FakeHttp(Answer a = nullptr) : answer_(std::move(a)) {}

  void setAnswer(Answer a) {
    std::lock_guard<std::mutex> l(mu_);
    answer_ = std::move(a);
  }

  Transport transport() {
    return [this](const Context&, const Request& r) -> Result<Response> {
      Answer a;
      {
        std::lock_guard<std::mutex> l(mu_);
        requests_.push_back(r);
        a = answer_;
      }
      if (!a) return Error("no answer scripted");
      return a(r);
    };
  }

  std::vector<Request> requests() {
    std::lock_guard<std::mutex> l(mu_);
    return requests_;
  }
  size_t count() {
    std::lock_guard<std::mutex> l(mu_);
    return requests_.size();
  }

 private:
  std::mutex mu_;
  Answer answer_;
  std::vector<Request> requests_;
};

class FakeRunner {
 public:
  using Answer = std::function<Result<ProcessResult>(const Command&)>;

  explicit FakeRunner(Answer a = nullptr) : answer_(std::move(a)) {}

  void setAnswer(Answer a) {
    std::lock_guard<std::mutex> l(mu_);
    answer_ = std::move(a);
  }

  ProcessRunner runner() {
    return [this](const Context&, const Command& c) -> Result<ProcessResult> {
      Answer a;
      {
        std::lock_guard<std::mutex> l(mu_);
        commands_.push_back(c);
        a = answer_;
      }
      if (!a) return Error(c.program + ": not found on PATH", ErrorKind::kUnavailable);
      return a(c);
    };
  }

  std::vector<Command> commands() {
    std::lock_guard<std::mutex> l(mu_);
    return commands_;
  }

 private:
  std::mutex mu_;
  Answer answer_;
  std::vector<Command> commands_;
};

inline ProcessResult printed(std::string out, std::string err = "", int exitCode = 0) {
  ProcessResult r;
  r.out = std::move(out);
  r.err = std::move(err);
  r.exitCode = exitCode;
  return r;
}

// A fixed moment: 2030-01-01T00:00:00Z.
inline std::chrono::system_clock::time_point fixedNow() { return fakeNow(); }

// What a credential source is made with: the platform it reaches outside
// through (the fake one, with these fakes in it) and its rules.
struct SourceSetup {
  Platform platform;
  CredentialOptions options;
};

inline SourceSetup optionsWith(std::map<std::string, std::string> env, FakeHttp& http,
                               FakeRunner& runner) {
  SourceSetup s{fakePlatform(http.transport(), std::move(env)), {}};
  s.platform.runProcess = runner.runner();
  s.options.retryDelay = std::chrono::milliseconds(1);
  s.options.imdsUpgradeDelay = std::chrono::milliseconds(1);
  s.options.arcAgentProgram = "";  // never the machine's own Arc agent
  return s;
}

// The sources, made from a setup.
inline std::shared_ptr<TokenCredential> newEnvironmentCredential(const SourceSetup& s) {
  return cfg::newEnvironmentCredential(s.platform, s.options);
}
inline std::shared_ptr<TokenCredential> newWorkloadIdentityCredential(const SourceSetup& s) {
  return cfg::newWorkloadIdentityCredential(s.platform, s.options);
}
inline std::shared_ptr<TokenCredential> newManagedIdentityCredential(const SourceSetup& s) {
  return cfg::newManagedIdentityCredential(s.platform, s.options);
}
inline std::shared_ptr<TokenCredential> newDeveloperToolCredential(const DeveloperTool& tool,
                                                                   const SourceSetup& s) {
  return cfg::newDeveloperToolCredential(s.platform, tool, s.options);
}
inline Result<std::shared_ptr<TokenCredential>> newDefaultAzureCredential(const SourceSetup& s) {
  return cfg::newDefaultAzureCredential(s.platform, s.options);
}

inline std::string percentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

// "a=1&b=2" (a form body or a URL's query) as a map.
inline std::map<std::string, std::string> formFields(std::string_view text) {
  size_t q = text.find('?');
  if (q != std::string_view::npos) text = text.substr(q + 1);
  std::map<std::string, std::string> out;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view item = text.substr(0, amp);
    size_t eq = item.find('=');
    out[percentDecode(item.substr(0, eq))] =
        eq == std::string_view::npos ? "" : percentDecode(item.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return out;
}

inline std::string headerOf(const Request& r, std::string_view name) {
  for (const Header& h : r.headers) {
    if (equalsIgnoreCase(h.name, name)) return h.value;
  }
  return "";
}

inline bool hasHeader(const Request& r, std::string_view name) {
  for (const Header& h : r.headers) {
    if (equalsIgnoreCase(h.name, name)) return true;
  }
  return false;
}

}  // namespace cfg::testing
