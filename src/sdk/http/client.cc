#include "http/client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ascii.h"
#include "core/log.h"
#include "core/quote.h"
#include "http/proxy_text.h"
#include "http/request_line.h"
#include "http/status_text.h"
#include "http/trust_store.h"

namespace cfg {

namespace {

// Idle multi handles kept, each with its own cache of open connections.
constexpr size_t kMaxIdle = 16;
// Enough for every vault a large app names, so that a handle's connections
// are not closed and opened again as it moves between origins.
constexpr long kMaxConnectsPerHandle = 64;
// Descriptors left for all but the pool: the standard streams, the output
// and its temporary file, the interrupt's pipe, a developer tool's pipes.
constexpr rlim_t kReservedDescriptors = 16;

// How much the pool may keep: the bounds above, or less where the
// descriptor limit is low. Each handle holds two descriptors of its own
// (its wake-up pair) besides its connections, and an eighth of what the
// reserve leaves bounds both counts: 16 handles and 64 connections each
// from a limit of 528 on.
struct PoolLimits {
  size_t idleHandles = kMaxIdle;
  long connectsPerHandle = kMaxConnectsPerHandle;
};

PoolLimits poolLimits() {
  PoolLimits limits;
  rlimit nofile{};
  if (getrlimit(RLIMIT_NOFILE, &nofile) != 0 || nofile.rlim_cur == RLIM_INFINITY) return limits;
  rlim_t share =
      nofile.rlim_cur > kReservedDescriptors ? (nofile.rlim_cur - kReservedDescriptors) / 8 : 0;
  if (share < 1) share = 1;
  limits.idleHandles = std::min<size_t>(kMaxIdle, share);
  limits.connectsPerHandle =
      static_cast<long>(std::min<rlim_t>(static_cast<rlim_t>(kMaxConnectsPerHandle), share));
  return limits;
}
// How long one wait for socket activity may last; the context's end and
// libcurl's own timers wake it earlier.
constexpr int kPollMillis = 100;

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}
// A value that cannot end the header line early or smuggle another one.
bool isSafeValue(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// A header line's part without the blanks around it and its line end.
std::string_view trimSpace(std::string_view s) { return trimEnd(trimStart(s, " \t"), " \t\r\n"); }

// What one transfer collects from libcurl's callbacks.
struct Transfer {
  Response resp;
  std::string reason;
  // When this transfer began a TLS handshake of its own (a reused
  // connection has none).
  std::optional<std::chrono::steady_clock::time_point> handshakeStart;
  TrustStore* trust = nullptr;
  // Why the trusted certificates could not be read, when they could not.
  std::optional<std::string> trustFailure;
  size_t maxBody = 0;
  // Why a callback stopped the transfer, if one did.
  std::optional<std::string> aborted;
};

// libcurl's callbacks must not throw: a failure ends the transfer instead.
size_t onBody(char* data, size_t size, size_t n, void* p) noexcept {
  auto* t = static_cast<Transfer*>(p);
  size_t len = size * n;
  if (t->resp.body.size() > t->maxBody || len > t->maxBody - t->resp.body.size()) {
    t->aborted = "response body exceeds " + std::to_string(t->maxBody) + " bytes";
    return CURL_WRITEFUNC_ERROR;
  }
  try {
    t->resp.body.append(data, len);
  } catch (...) {
    t->aborted = "out of memory for the response body";
    return CURL_WRITEFUNC_ERROR;
  }
  return len;
}

size_t readHeader(Transfer* t, char* data, size_t size, size_t n);

size_t onHeader(char* data, size_t size, size_t n, void* p) noexcept {
  auto* t = static_cast<Transfer*>(p);
  try {
    return readHeader(t, data, size, n);
  } catch (...) {
    t->aborted = "out of memory for the response headers";
    return CURL_WRITEFUNC_ERROR;
  }
}

size_t readHeader(Transfer* t, char* data, size_t size, size_t n) {
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new answer begins (after a 1xx one, say): start afresh.
    t->resp.headers.clear();
    size_t sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    size_t sp2 = rest.find(' ');
    t->reason = sp2 == std::string_view::npos ? std::string()
                                              : std::string(trimSpace(rest.substr(sp2 + 1)));
    return size * n;
  }
  if (line.empty()) return size * n;
  if ((line[0] == ' ' || line[0] == '\t') && !t->resp.headers.empty()) {
    // An obsolete folded line continues the previous header.
    t->resp.headers.back().value += ' ';
    t->resp.headers.back().value += trimSpace(line);
    return size * n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  t->resp.headers.push_back(
      {std::string(line.substr(0, colon)), std::string(trimSpace(line.substr(colon + 1)))});
  return size * n;
}

// libcurl makes the TLS context of a new connection once everything below
// TLS (TCP, a proxy's tunnel) is connected, right before the handshake.
CURLcode onTlsContext(CURL*, void* sslCtx, void* p) {
  auto* t = static_cast<Transfer*>(p);
  if (!t->handshakeStart) t->handshakeStart = std::chrono::steady_clock::now();
  // libcurl is told of no CA file or directory, so that it does not read
  // them again for every connection; the store read once stands in.
  if (auto failure = t->trust->useIn(static_cast<SSL_CTX*>(sslCtx))) {
    t->trustFailure = std::move(failure);
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

struct UrlParts {
  std::string origin;  // "https://host:443", lower case
  bool loopback = false;
};

UrlParts urlParts(const std::string& url) {
  UrlParts parts;
  CURLU* u = curl_url();
  if (u == nullptr) return parts;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
    std::string h = asciiLower(host ? host : "");
    parts.origin = std::string(scheme ? scheme : "") + "://" + h + ":" + (port ? port : "");
    std::string bare = h.size() > 2 && h.front() == '[' ? h.substr(1, h.size() - 2) : h;
    in_addr v4{};
    in6_addr v6{};
    if (bare == "localhost") {
      parts.loopback = true;
    } else if (inet_pton(AF_INET, bare.c_str(), &v4) == 1) {
      parts.loopback = (ntohl(v4.s_addr) >> 24) == 127;
    } else if (inet_pton(AF_INET6, bare.c_str(), &v6) == 1) {
      parts.loopback = IN6_IS_ADDR_LOOPBACK(&v6);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return parts;
}

class Client {
 public:
  explicit Client(ClientOptions options)
      : options_(std::move(options)),
        trust_(options_.caFile, options_.caPath),
        limits_(poolLimits()) {
    globalInit();
    share_ = curl_share_init();
    if (share_ != nullptr) {
      curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Client::lock);
      curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Client::unlock);
      curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
  }

  ~Client() {
    for (Pooled& p : idle_) curl_multi_cleanup(p.multi);
    if (share_ != nullptr) curl_share_cleanup(share_);
  }

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Result<Response> send(const Context& ctx, const Request& req) const;

  // Closes every idle handle and the connections it keeps; handles in use
  // go on and come back to the pool as usual.
  void closeIdle() const {
    std::vector<Pooled> idle;
    {
      std::lock_guard<std::mutex> g(poolMu_);
      idle.swap(idle_);
      handles_ -= idle.size();
    }
    for (Pooled& p : idle) curl_multi_cleanup(p.multi);
  }

 private:
  // A multi handle with the origins it has spoken to, most recent last: it
  // may still hold an open connection to each of them.
  struct Pooled {
    CURLM* multi = nullptr;
    std::vector<std::string> origins;
  };

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* p) {
    static_cast<Client*>(p)->locks_[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* p) {
    static_cast<Client*>(p)->locks_[static_cast<size_t>(data)].unlock();
  }

  // A multi handle for one transfer: an idle one that has spoken to
  // `origin` and to the fewest others (the most recent among equals), else
  // a new one while fewer than kMaxIdle exist, else the idle one that knows
  // the fewest origins. Keeping origins apart this way leaves a handle that
  // holds a rarely used connection (the token endpoint's, asked between
  // requests to other origins from whichever thread needs a token) idle for
  // its next turn, instead of lending it out to the busiest origin.
  Pooled acquire(const std::string& origin) const {
    {
      std::lock_guard<std::mutex> g(poolMu_);
      auto take = [this](size_t i) {
        Pooled p = std::move(idle_[i]);
        idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
        return p;
      };
      std::optional<size_t> best;
      for (size_t i = idle_.size(); i-- > 0;) {
        const auto& seen = idle_[i].origins;
        if (std::find(seen.begin(), seen.end(), origin) == seen.end()) continue;
        if (!best || seen.size() < idle_[*best].origins.size()) best = i;
      }
      if (best) return take(*best);
      if (handles_ >= limits_.idleHandles && !idle_.empty()) {
        for (size_t i = idle_.size(); i-- > 0;) {
          if (!best || idle_[i].origins.size() < idle_[*best].origins.size()) best = i;
        }
        return take(*best);
      }
      ++handles_;
    }
    Pooled p;
    p.multi = curl_multi_init();
    if (p.multi != nullptr) {
      curl_multi_setopt(p.multi, CURLMOPT_MAXCONNECTS, limits_.connectsPerHandle);
    }
    return p;
  }

  void release(Pooled p, const std::string& origin) const {
    if (p.multi == nullptr) {
      std::lock_guard<std::mutex> g(poolMu_);
      --handles_;
      return;
    }
    auto& seen = p.origins;
    seen.erase(std::remove(seen.begin(), seen.end(), origin), seen.end());
    seen.push_back(origin);
    if (seen.size() > static_cast<size_t>(limits_.connectsPerHandle)) seen.erase(seen.begin());
    {
      std::lock_guard<std::mutex> g(poolMu_);
      if (idle_.size() < limits_.idleHandles) {
        idle_.push_back(std::move(p));
        return;
      }
      --handles_;
    }
    curl_multi_cleanup(p.multi);
  }

  Status configure(CURL* easy, const Request& req, const UrlParts& parts, Transfer& t,
                   curl_slist** headers, char* errbuf) const;
  // Runs the transfer `easy`, already added to `multi`, until it finishes
  // (its result), the context ends or the handshake takes too long.
  Result<CURLcode> pump(const Context& ctx, CURLM* multi, CURL* easy, const Transfer& t,
                        const std::string& where) const;

  ClientOptions options_;
  mutable TrustStore trust_;
  const PoolLimits limits_;
  CURLSH* share_ = nullptr;
  mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  mutable std::mutex poolMu_;
  mutable std::vector<Pooled> idle_;  // guarded by poolMu_
  mutable size_t handles_ = 0;        // idle and in use; guarded by poolMu_
};

Status Client::configure(CURL* easy, const Request& req, const UrlParts& parts, Transfer& t,
                         curl_slist** headers, char* errbuf) const {
  std::string where = describeRequest(req.method, req.url);
  if (!isToken(req.method)) {
    return Error(where + ": invalid method", ErrorKind::kNotRetriable);
  }
  bool hasContentType = false;
  bool hasExpect = false;
  for (const Header& h : req.headers) {
    if (!isToken(h.name)) {
      return Error(where + ": invalid header name \"" + h.name + "\"", ErrorKind::kNotRetriable);
    }
    if (!isSafeValue(h.value)) {
      return Error(where + ": invalid value for header " + h.name, ErrorKind::kNotRetriable);
    }
    hasContentType = hasContentType || equalsIgnoreCase(h.name, "Content-Type");
    hasExpect = hasExpect || equalsIgnoreCase(h.name, "Expect");
    // "Name;" is libcurl's way to send a header with an empty value.
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    *headers = curl_slist_append(*headers, line.c_str());
  }
  // libcurl would add these on its own; a request says what it sends.
  if (!hasExpect) *headers = curl_slist_append(*headers, "Expect:");
  if (!hasContentType) *headers = curl_slist_append(*headers, "Content-Type:");

  curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  if (share_ != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, share_);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);

  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  // The trusted certificates come from trust_ (onTlsContext), for the
  // proxy's TLS as for the server's.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  // The proxy comes from the environment, read by libcurl; loopback, and
  // whatever the request says is this machine's own, is kept from it, as a
  // proxy elsewhere could not reach this machine's own services.
  if (parts.loopback || req.noProxy) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options_.connectTimeout.count()));
  if (req.timeout)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout->count()));

  if (req.method == "GET" && req.body.empty()) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.body.data());
    if (req.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, *headers);

  t.maxBody = req.maxBody.value_or(options_.maxBody);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &onTlsContext);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &t);
  return {};
}

Result<CURLcode> Client::pump(const Context& ctx, CURLM* multi, CURL* easy, const Transfer& t,
                              const std::string& where) const {
  // Wakes the wait below as soon as the context ends. It is dropped on
  // return, so it can no longer touch `multi` once the handle goes back to
  // the pool.
  Context::Subscription wake = ctx.onDone([multi] { curl_multi_wakeup(multi); });
  for (;;) {
    if (auto reason = ctx.err()) return *reason;
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) return Error(where + ": " + curl_multi_strerror(mc));
    std::optional<CURLcode> finished;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) finished = msg->data.result;
    }
    if (finished) return *finished;

    // libcurl has no limit of its own on the TLS handshake alone.
    if (t.handshakeStart) {
      curl_off_t appConnected = 0;
      curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &appConnected);
      if (appConnected == 0 &&
          std::chrono::steady_clock::now() - *t.handshakeStart >= options_.handshakeTimeout) {
        return Error(where + ": TLS handshake timeout");
      }
    }
    mc = curl_multi_poll(multi, nullptr, 0, kPollMillis, nullptr);
    if (mc != CURLM_OK) return Error(where + ": " + curl_multi_strerror(mc));
  }
}

Result<Response> Client::send(const Context& ctx, const Request& req) const {
  if (auto reason = ctx.err()) return *reason;
  std::string where = describeRequest(req.method, req.url);
  UrlParts parts = urlParts(req.url);

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                      &curl_slist_free_all);
  if (!easy) return Error(where + ": cannot start a transfer");
  Transfer t;
  t.trust = &trust_;
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_slist* list = nullptr;
  Status configured = configure(easy.get(), req, parts, t, &list, errbuf);
  headers.reset(list);
  if (!configured.ok()) return configured.error();

  Pooled pooled = acquire(parts.origin);
  CURLM* multi = pooled.multi;
  if (multi == nullptr) {
    release(std::move(pooled), parts.origin);
    return Error(where + ": cannot start a transfer");
  }
  if (curl_multi_add_handle(multi, easy.get()) != CURLM_OK) {
    release(std::move(pooled), parts.origin);
    return Error(where + ": cannot start a transfer");
  }

  Result<CURLcode> result = pump(ctx, multi, easy.get(), t, where);
  // Removing an unfinished transfer closes its connection.
  curl_multi_remove_handle(multi, easy.get());
  release(std::move(pooled), parts.origin);

  if (!result) return result.error();
  // The answer is refused, not lost: the same server would send it again.
  if (t.aborted) return Error(where + ": " + *t.aborted, ErrorKind::kNotRetriable);
  if (*result != CURLE_OK) {
    std::string reason = t.trustFailure      ? *t.trustFailure
                         : errbuf[0] != '\0' ? std::string(trimSpace(errbuf))
                                             : curl_easy_strerror(*result);
    // libcurl quotes a proxy it cannot use as the environment names it,
    // password included.
    reason = withoutProxyCredentials(std::move(reason), Environment::process());
    // A URL that cannot be sent will not get better by trying again.
    bool local = *result == CURLE_URL_MALFORMAT || *result == CURLE_UNSUPPORTED_PROTOCOL;
    return Error(where + ": " + reason, local ? ErrorKind::kNotRetriable : ErrorKind::kGeneric);
  }
  long code = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
  t.resp.status = static_cast<int>(code);
  // The reason phrase is the server's own text, and messages show it.
  t.resp.statusLine = statusLineFor(t.resp.status, escapeControls(t.reason));
  return std::move(t.resp);
}

}  // namespace

ClientOptions clientOptionsFromEnvironment(const Environment& env) {
  ClientOptions options;
  options.caFile = env.get("SSL_CERT_FILE");
  options.caPath = env.get("SSL_CERT_DIR");
  return options;
}

namespace {

std::string headerList(const std::vector<Header>& headers) {
  std::string out;
  for (const Header& h : headers) {
    if (!out.empty()) out += ", ";
    out += h.name + ": " + redactHeader(h.name, h.value);
  }
  return out.empty() ? "(none)" : out;
}

// One log line per exchange (method, URL without query values, status,
// duration, request id) and, at verbose level, one with the headers. No
// body is ever logged.
void logExchange(const Request& req, const Result<Response>& result,
                 std::chrono::steady_clock::duration took) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  std::string what = req.method + " " + redactUrl(req.url);
  if (!result.ok()) {
    // The error names the request already ("GET https://host/path: ...").
    std::string_view reason = result.error().message();
    std::string named = describeRequest(req.method, req.url) + ": ";
    if (reason.starts_with(named)) reason.remove_prefix(named.size());
    logWrite(
        LogLevel::kWarning, LogTopic::kRequest,
        "HTTP " + what + " failed after " + std::to_string(ms) + " ms: " + std::string(reason));
    return;
  }
  std::string line =
      "HTTP " + what + " -> " + result->statusLine + " in " + std::to_string(ms) + " ms";
  if (auto id = result->header("x-ms-request-id")) line += ", x-ms-request-id " + oneLine(*id);
  logWrite(LogLevel::kInformational, LogTopic::kRequest, line);
  logWrite(LogLevel::kVerbose, LogTopic::kRequest,
           "HTTP " + what + " request headers: " + headerList(req.headers) +
               "; response headers: " + headerList(result->headers));
}

// The Transport's function: a type of its own, so that
// releaseIdleConnections can find the client behind a Transport.
struct ClientTransport {
  std::shared_ptr<const Client> client;

  Result<Response> operator()(const Context& ctx, const Request& req) const {
    if (!logEnabled()) return client->send(ctx, req);
    auto start = std::chrono::steady_clock::now();
    Result<Response> result = client->send(ctx, req);
    logExchange(req, result, std::chrono::steady_clock::now() - start);
    return result;
  }
};

}  // namespace

Transport newHttpClient(const ClientOptions& options) {
  return ClientTransport{std::make_shared<const Client>(options)};
}

void releaseIdleConnections(const Transport& transport) {
  if (const auto* t = transport.target<ClientTransport>()) t->client->closeIdle();
}

}  // namespace cfg
