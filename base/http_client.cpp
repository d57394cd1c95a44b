#include "base/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#include <fmt/core.h>

#include "platform/lazy_library.h"

namespace qm::base {
namespace {

using Clock = std::chrono::steady_clock;

// A reply body is handed over piece by piece; while the caller has not taken
// this much, the transfer pauses instead of filling memory.
constexpr size_t kPauseAt = 1 << 20;
constexpr size_t kMaxIdleHandles = 8;
constexpr long kReceiveBuffer = 256 * 1024;

// libcurl, and the two dozen libraries it brings, are loaded by the first
// request rather than at every start of the program: most runs of the daemon
// send none for a long while, and many never.
// One entry a line, as the list is read.
// clang-format off
#define QM_CURL_CALLS(X) \
  X(curl_easy_cleanup) \
  X(curl_easy_getinfo) \
  X(curl_easy_init) \
  X(curl_easy_pause) \
  X(curl_easy_reset) \
  X(curl_easy_setopt) \
  X(curl_easy_strerror) \
  X(curl_global_init) \
  X(curl_mime_addpart) \
  X(curl_mime_data) \
  X(curl_mime_filedata) \
  X(curl_mime_filename) \
  X(curl_mime_free) \
  X(curl_mime_init) \
  X(curl_mime_name) \
  X(curl_mime_type) \
  X(curl_multi_add_handle) \
  X(curl_multi_cleanup) \
  X(curl_multi_info_read) \
  X(curl_multi_init) \
  X(curl_multi_perform) \
  X(curl_multi_poll) \
  X(curl_multi_remove_handle) \
  X(curl_multi_wakeup) \
  X(curl_slist_append) \
  X(curl_slist_free_all)
// clang-format on
struct CurlCalls {
// NOLINTNEXTLINE(bugprone-macro-parentheses): `name` is a function's name, declared as a member
#define QM_CURL_FIELD(name) decltype(&::name) name = nullptr;
  QM_CURL_CALLS(QM_CURL_FIELD)
#undef QM_CURL_FIELD
  std::string failure;  // empty when every call was found
};

const CurlCalls& curl() {
  static const CurlCalls calls = [] {
    CurlCalls c;
    void* library = platform::open_library("libcurl.so.4", c.failure);
#define QM_CURL_LOAD(name) \
  c.name = reinterpret_cast<decltype(c.name)>(platform::library_symbol(library, #name, c.failure));
    QM_CURL_CALLS(QM_CURL_LOAD)
#undef QM_CURL_LOAD
    if (c.failure.empty()) c.curl_global_init(CURL_GLOBAL_DEFAULT);
    return c;
  }();
  return calls;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim_header_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// A curl failure as the words that retries and breakers look for.
std::string failure_words(CURLcode code, long os_errno, const char* errbuf) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      if (os_errno == ECONNREFUSED) return "connection refused";
      if (os_errno == ETIMEDOUT) return "connection timed out";
      if (os_errno == EHOSTUNREACH) return "no route to host";
      if (os_errno == ENETUNREACH) return "network unreachable";
      return "connection refused";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return fmt::format("dns error: {}", errbuf[0] != '\0' ? errbuf : "could not resolve host");
    case CURLE_OPERATION_TIMEDOUT:
      return "operation timed out";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      if (os_errno == ECONNRESET) return "connection reset";
      if (os_errno == EPIPE) return "broken pipe";
      return "connection closed before message completed";
    case CURLE_GOT_NOTHING:
      return "connection closed before message completed";
    case CURLE_PARTIAL_FILE:
      return "unexpected eof";
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return fmt::format("invalid url: {}", errbuf[0] != '\0' ? errbuf : curl().curl_easy_strerror(code));
    case CURLE_READ_ERROR:
      return fmt::format("error reading the request body: {}",
                         errbuf[0] != '\0' ? errbuf : curl().curl_easy_strerror(code));
    default:
      break;
  }
  if (code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CERTPROBLEM ||
      code == CURLE_SSL_CIPHER || code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_ISSUER_ERROR)
    return fmt::format("tls error: {}", errbuf[0] != '\0' ? errbuf : curl().curl_easy_strerror(code));
  return errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl().curl_easy_strerror(code));
}

struct Handle {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

}  // namespace

struct HttpClient::Shared {
  HttpClientOptions options;
  std::mutex mutex;
  std::vector<Handle> idle;

  explicit Shared(HttpClientOptions o) : options(std::move(o)) {}
  ~Shared() {
    for (Handle& h : idle) {
      curl().curl_easy_cleanup(h.easy);
      curl().curl_multi_cleanup(h.multi);
    }
  }
  Handle take() {
    {
      std::lock_guard guard(mutex);
      if (!idle.empty()) {
        Handle h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return Handle{curl().curl_multi_init(), curl().curl_easy_init()};
  }
  void give_back(Handle h) {
    curl().curl_easy_reset(h.easy);
    std::lock_guard guard(mutex);
    if (idle.size() < kMaxIdleHandles) {
      idle.push_back(h);
      return;
    }
    curl().curl_easy_cleanup(h.easy);
    curl().curl_multi_cleanup(h.multi);
  }
};

struct HttpResponse::Impl {
  std::shared_ptr<HttpClient::Shared> owner;
  Handle h;
  curl_slist* header_list = nullptr;
  curl_mime* mime = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string request_url;
  std::string final_url;
  bool follow = true;

  int status = 0;
  HttpHeaders headers;
  bool head_done = false;

  std::string pending;
  std::string delivered;
  bool paused = false;
  bool attached = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  long os_errno = 0;
  bool early = false;
  // Set by wake() from another thread; the next wait sees it and returns.
  std::atomic<bool> woken{false};

  ~Impl() {
    if (h.easy != nullptr) {
      if (attached) curl().curl_multi_remove_handle(h.multi, h.easy);
      owner->give_back(h);
    }
    curl().curl_slist_free_all(header_list);
    curl().curl_mime_free(mime);
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto* me = static_cast<Impl*>(self);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      me->headers.clear();
      me->status = 0;
      size_t sp = line.find(' ');
      if (sp != std::string_view::npos) {
        std::string_view code = line.substr(sp + 1, 3);
        int v = 0;
        for (char c : code) v = c >= '0' && c <= '9' ? v * 10 + (c - '0') : v;
        me->status = v;
      }
    } else if (trim_header_space(line).empty()) {
      // End of one head. Interim (1xx) heads and redirects that curl follows
      // are not the reply.
      bool followed = me->follow && me->status >= 300 && me->status < 400 && me->status != 304 &&
                      me->headers.get("location").has_value();
      if (me->status >= 200 && !followed) me->head_done = true;
    } else {
      size_t colon = line.find(':');
      if (colon != std::string_view::npos)
        me->headers.add(std::string(trim_header_space(line.substr(0, colon))),
                        std::string(trim_header_space(line.substr(colon + 1))));
    }
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    auto* me = static_cast<Impl*>(self);
    me->head_done = true;
    if (me->pending.size() >= kPauseAt) {
      me->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    me->pending.append(data, size * count);
    return size * count;
  }

  // One step of the transfer: run what is ready, then wait at most `wait_ms`
  // for the socket when nothing came.
  void step(int wait_ms) {
    int running = 0;
    curl().curl_multi_perform(h.multi, &running);
    collect();
    if (done || !pending.empty() || wait_ms <= 0) return;
    if (!head_done || !paused) curl().curl_multi_poll(h.multi, nullptr, 0, wait_ms, nullptr);
    curl().curl_multi_perform(h.multi, &running);
    collect();
  }

  void collect() {
    int left = 0;
    while (CURLMsg* msg = curl().curl_multi_info_read(h.multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      done = true;
      result = msg->data.result;
      curl().curl_easy_getinfo(h.easy, CURLINFO_OS_ERRNO, &os_errno);
      char* u = nullptr;
      if (curl().curl_easy_getinfo(h.easy, CURLINFO_EFFECTIVE_URL, &u) == CURLE_OK && u != nullptr) final_url = u;
    }
  }

  Error failure(std::string_view context) const {
    return Error(std::string(context), Error(failure_words(result, os_errno, errbuf)));
  }
};

std::optional<std::string_view> HttpHeaders::get(std::string_view name) const {
  for (const HttpHeader& h : items_)
    if (iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

HttpRequest HttpRequest::get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

HttpRequest HttpRequest::json(std::string method, std::string url, std::string json_text) {
  HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.body = std::move(json_text);
  r.headers.push_back({"Content-Type", "application/json"});
  return r;
}

HttpResponse::HttpResponse(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

int HttpResponse::status() const { return impl_->status; }
const HttpHeaders& HttpResponse::headers() const { return impl_->headers; }
const std::string& HttpResponse::url() const { return impl_->final_url; }
bool HttpResponse::ended_early() const { return impl_->early; }

std::optional<std::uint64_t> HttpResponse::content_length() const {
  auto v = impl_->headers.get("content-length");
  if (!v || v->empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return std::nullopt;
    if (n > (UINT64_MAX - 9) / 10) return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

Result<void> HttpResponse::error_for_status() const {
  int s = impl_->status;
  if (s >= 400 && s < 500)
    return fail(fmt::format("HTTP status client error ({}) for url ({})", http_status_text(s), impl_->final_url));
  if (s >= 500 && s < 600)
    return fail(fmt::format("HTTP status server error ({}) for url ({})", http_status_text(s), impl_->final_url));
  return {};
}

Result<BodyPiece> HttpResponse::next_piece(std::optional<std::chrono::milliseconds> wait) {
  Impl& m = *impl_;
  m.delivered.clear();
  if (m.paused && m.pending.empty()) {
    m.paused = false;
    curl().curl_easy_pause(m.h.easy, CURLPAUSE_CONT);  // may hand over held data at once
  }
  const auto deadline = wait ? Clock::now() + *wait : Clock::time_point::max();
  for (;;) {
    if (!m.pending.empty()) {
      std::swap(m.pending, m.delivered);
      return BodyPiece{BodyPiece::Kind::data, m.delivered};
    }
    if (m.done) {
      if (m.result == CURLE_OK) return BodyPiece{BodyPiece::Kind::end, {}};
      m.early = m.result == CURLE_PARTIAL_FILE;
      return fail(m.failure("error decoding response body"));
    }
    if (m.woken.exchange(false)) return BodyPiece{BodyPiece::Kind::waited, {}};
    // Without a limit the wait is on the socket and curl's own timers alone
    // (curl_multi_poll returns for either), so a quiet stream costs no wake.
    long long left = wait ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()
                          : std::numeric_limits<int>::max();
    if (left <= 0) {
      m.step(0);
      if (m.pending.empty() && !m.done) return BodyPiece{BodyPiece::Kind::waited, {}};
      continue;
    }
    m.step(static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max())));
  }
}

void HttpResponse::wake() {
  impl_->woken.store(true);
  curl().curl_multi_wakeup(impl_->h.multi);
}

Result<std::string> HttpResponse::text() { return text(std::numeric_limits<std::uint64_t>::max()); }

Result<std::string> HttpResponse::text(std::uint64_t most) {
  std::string all;
  for (;;) {
    auto piece = next_piece();
    if (!piece) return fail(piece.error());
    if (piece->kind == BodyPiece::Kind::end) return all;
    if (piece->data.size() > most - all.size())
      return fail(Error("error decoding response body", Error(fmt::format("the reply passed {} bytes", most))));
    all.append(piece->data);
  }
}

HttpClient::HttpClient(HttpClientOptions options) : shared_(std::make_shared<Shared>(std::move(options))) {}
HttpClient::HttpClient(const HttpClient&) = default;
HttpClient& HttpClient::operator=(const HttpClient&) = default;
HttpClient::~HttpClient() = default;

const HttpClientOptions& HttpClient::options() const { return shared_->options; }

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  if (const std::string& failure = curl().failure; !failure.empty()) return fail("error sending request: " + failure);
  auto impl = std::make_unique<HttpResponse::Impl>();
  HttpResponse::Impl& m = *impl;
  m.owner = shared_;
  m.h = shared_->take();
  if (m.h.easy == nullptr || m.h.multi == nullptr) return fail("error sending request: cannot set up the client");
  m.request_url = request.url;
  m.final_url = request.url;
  CURL* e = m.h.easy;
  const HttpClientOptions& o = shared_->options;

  curl().curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl().curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl().curl_easy_setopt(e, CURLOPT_ERRORBUFFER, m.errbuf);
  curl().curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl().curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl().curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl().curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl().curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl().curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl().curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  if (!o.user_agent.empty()) curl().curl_easy_setopt(e, CURLOPT_USERAGENT, o.user_agent.c_str());
  if (o.connect_timeout)
    curl().curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout->count()));
  if (auto t = request.timeout ? request.timeout : o.timeout)
    curl().curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(t->count(), 1)));
  curl().curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpResponse::Impl::on_header);
  curl().curl_easy_setopt(e, CURLOPT_HEADERDATA, &m);
  curl().curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpResponse::Impl::on_body);
  curl().curl_easy_setopt(e, CURLOPT_WRITEDATA, &m);

  for (const HttpHeader& h : request.headers)
    m.header_list = curl().curl_slist_append(m.header_list, (h.name + ": " + h.value).c_str());
  m.header_list = curl().curl_slist_append(m.header_list, "Expect:");
  curl().curl_easy_setopt(e, CURLOPT_HTTPHEADER, m.header_list);

  if (!request.multipart.empty()) {
    m.mime = curl().curl_mime_init(e);
    for (const MultipartPart& p : request.multipart) {
      curl_mimepart* part = curl().curl_mime_addpart(m.mime);
      curl().curl_mime_name(part, p.name.c_str());
      if (p.file) {
        if (curl().curl_mime_filedata(part, p.file->c_str()) != CURLE_OK)
          return fail(Error(fmt::format("error sending request for url ({})", request.url),
                            Error(fmt::format("cannot read {}", p.file->string()))));
        if (!p.filename.empty()) curl().curl_mime_filename(part, p.filename.c_str());
      } else {
        curl().curl_mime_data(part, p.data.data(), p.data.size());
        if (!p.filename.empty()) curl().curl_mime_filename(part, p.filename.c_str());
      }
      if (!p.content_type.empty()) curl().curl_mime_type(part, p.content_type.c_str());
    }
    curl().curl_easy_setopt(e, CURLOPT_MIMEPOST, m.mime);
    if (request.method != "POST") curl().curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET" && request.body.empty()) {
    curl().curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl().curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST" || !request.body.empty()) {
    curl().curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl().curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    if (request.method != "POST") curl().curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else {
    curl().curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  if (curl().curl_multi_add_handle(m.h.multi, e) != CURLM_OK)
    return fail("error sending request: cannot start the transfer");
  m.attached = true;
  const auto deadline = request.head_timeout ? Clock::now() + *request.head_timeout : Clock::time_point::max();
  while (!m.head_done && !m.done) {
    long long left = request.head_timeout
                         ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()
                         : 1000;
    if (left <= 0)
      return fail(Error(fmt::format("error sending request for url ({})", request.url), Error("operation timed out")));
    m.step(static_cast<int>(std::min<long long>(left, 1000)));
  }
  if (m.done && m.result != CURLE_OK && !m.head_done)
    return fail(m.failure(fmt::format("error sending request for url ({})", request.url)));
  char* u = nullptr;
  if (curl().curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &u) == CURLE_OK && u != nullptr) m.final_url = u;
  return HttpResponse(std::move(impl));
}

std::string http_status_text(int status) {
  const char* reason = nullptr;
  switch (status) {
    case 100:
      reason = "Continue";
      break;
    case 101:
      reason = "Switching Protocols";
      break;
    case 200:
      reason = "OK";
      break;
    case 201:
      reason = "Created";
      break;
    case 202:
      reason = "Accepted";
      break;
    case 203:
      reason = "Non Authoritative Information";
      break;
    case 204:
      reason = "No Content";
      break;
    case 205:
      reason = "Reset Content";
      break;
    case 206:
      reason = "Partial Content";
      break;
    case 300:
      reason = "Multiple Choices";
      break;
    case 301:
      reason = "Moved Permanently";
      break;
    case 302:
      reason = "Found";
      break;
    case 303:
      reason = "See Other";
      break;
    case 304:
      reason = "Not Modified";
      break;
    case 307:
      reason = "Temporary Redirect";
      break;
    case 308:
      reason = "Permanent Redirect";
      break;
    case 400:
      reason = "Bad Request";
      break;
    case 401:
      reason = "Unauthorized";
      break;
    case 402:
      reason = "Payment Required";
      break;
    case 403:
      reason = "Forbidden";
      break;
    case 404:
      reason = "Not Found";
      break;
    case 405:
      reason = "Method Not Allowed";
      break;
    case 406:
      reason = "Not Acceptable";
      break;
    case 408:
      reason = "Request Timeout";
      break;
    case 409:
      reason = "Conflict";
      break;
    case 410:
      reason = "Gone";
      break;
    case 411:
      reason = "Length Required";
      break;
    case 412:
      reason = "Precondition Failed";
      break;
    case 413:
      reason = "Payload Too Large";
      break;
    case 414:
      reason = "URI Too Long";
      break;
    case 415:
      reason = "Unsupported Media Type";
      break;
    case 416:
      reason = "Range Not Satisfiable";
      break;
    case 417:
      reason = "Expectation Failed";
      break;
    case 422:
      reason = "Unprocessable Entity";
      break;
    case 429:
      reason = "Too Many Requests";
      break;
    case 500:
      reason = "Internal Server Error";
      break;
    case 501:
      reason = "Not Implemented";
      break;
    case 502:
      reason = "Bad Gateway";
      break;
    case 503:
      reason = "Service Unavailable";
      break;
    case 504:
      reason = "Gateway Timeout";
      break;
    case 505:
      reason = "HTTP Version Not Supported";
      break;
    default:
      break;
  }
  return reason != nullptr ? fmt::format("{} {}", status, reason) : std::to_string(status);
}

}  // namespace qm::base
