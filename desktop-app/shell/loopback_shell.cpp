#include "desktop-app/shell/loopback_shell.h"

#include <openssl/crypto.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <deque>
#include <set>
#include <future>
#include <thread>
#include <vector>

#include "codec/codec.h"
#include "codec/describe.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/http/server.h"
#include "core-lib/daemon/http/sse.h"
#include "decisions/language.h"
#include "desktop-app/ui/assets.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

// The events that ask whoever drives the browser to open or close a
// window's page (keys in byte order, as the page has always read them).
struct WindowOpenEvent {
  std::int64_t height = 0;
  std::string label, url;
  std::int64_t width = 0;
};
struct WindowCloseEvent {
  std::string label;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::WindowOpenEvent> = record<desktop::WindowOpenEvent>(
    "WindowOpenEvent", field(&desktop::WindowOpenEvent::height, "height"),
    field(&desktop::WindowOpenEvent::label, "label"), field(&desktop::WindowOpenEvent::url, "url"),
    field(&desktop::WindowOpenEvent::width, "width"));
template <>
inline constexpr auto describe<desktop::WindowCloseEvent> =
    record<desktop::WindowCloseEvent>("WindowCloseEvent", field(&desktop::WindowCloseEvent::label, "label"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

// Large enough for a recording of some megabytes sent as a list of numbers.
constexpr std::uint64_t kInvokeBodyLimit = 160ull * 1024ull * 1024ull;

// A loopback address of 127.0.0.0/8 other than 127.0.0.1, from three
// random bytes (the last never 0 nor 255).
Result<std::string> random_loopback_address() {
  auto random = platform::random_bytes(3);
  if (!random) return qm::fail(random.error());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>((*random)[i])); };
  unsigned last = 1 + byte(2) % 254;
  if (byte(0) == 0 && byte(1) == 0 && last == 1) last = 2;
  return "127." + std::to_string(byte(0)) + "." + std::to_string(byte(1)) + "." + std::to_string(last);
}

std::string hex_of(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// What a page load without the token gets: a reload after the page took
// the token out of its address finds it again in the tab's own storage and
// comes back with it; any other visitor is left with an empty page.
constexpr std::string_view kBootPage =
    "<!doctype html>\n<meta charset=\"utf-8\">\n<script src=\"/shell-boot.js\"></script>\n";
constexpr std::string_view kBootScript =
    "(function () {\n"
    "  var token = null;\n"
    "  try { token = sessionStorage.getItem(\"fennick_token\"); } catch (e) { token = null; }\n"
    "  if (token) location.replace(location.pathname + \"?token=\" + encodeURIComponent(token) + location.hash);\n"
    "})();\n";

// The page's policy, with one base address allowed: the page's own, under
// which every asset it loads carries the token in its address.
std::string served_policy() {
  std::string policy = ui::content_security_policy();
  constexpr std::string_view kNoBase = "base-uri 'none'";
  if (const auto at = policy.find(kNoBase); at != std::string::npos)
    policy.replace(at, kNoBase.size(), "base-uri 'self'");
  return policy;
}

std::optional<std::string_view> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=')
      return part.substr(name.size() + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// One page's subscription to the application's events.
class Subscriber : public http::EventStream {
 public:
  Poll poll(std::string& message) override {
    std::lock_guard lock(mutex_);
    if (closed_) return Poll::closed;
    if (queue_.empty()) return Poll::empty;
    message = std::move(queue_.front());
    queue_.pop_front();
    return Poll::message;
  }
  void on_ready(std::function<void()> wake) override {
    std::function<void()> now;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty() || closed_) {
        now = std::move(wake);
      } else {
        wake_ = std::move(wake);
      }
    }
    if (now) now();
  }
  void push(std::string message) {
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      // A page that stopped reading loses its oldest events, never memory.
      if (queue_.size() >= 1024) queue_.pop_front();
      queue_.push_back(std::move(message));
      wake = std::move(wake_);
      wake_ = nullptr;
    }
    if (wake) wake();
  }
  void close() {
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      wake = std::move(wake_);
      wake_ = nullptr;
    }
    if (wake) wake();
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> queue_;
  std::function<void()> wake_;
  bool closed_ = false;
};

}  // namespace

struct LoopbackShell::Impl {
  CommandHandler handler;
  MediaServer media;
  std::string token;
  std::string address;
  std::uint16_t port = 0;
  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
  std::unique_ptr<http::Server> server;
  std::vector<std::thread> threads;
  std::thread ui;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> jobs;
  std::optional<int> quit_code;
  bool stopping = false;
  std::vector<std::weak_ptr<Subscriber>> subscribers;
  std::string page;  // index.html with its base address and the shell's script
  std::string policy = served_policy();
  std::set<std::string, std::less<>> windows;  // labels of the windows asked for, under `mutex`

  std::string own_host() const { return address + ":" + std::to_string(port); }
  std::string own_origin() const { return "http://" + own_host(); }
  std::string base_path() const { return "/k/" + token + "/"; }

  // The transport's rules, before any handler runs: the Host is this
  // shell's own, an Origin (when sent) is its own, and nothing but this
  // page itself, or the person typing the address, asks: a page of another
  // port of the loopback ("same-site") or of another site is refused.
  bool from_own_page(const http::Request& request) const {
    const auto host = request.header("host");
    if (!host || *host != own_host()) return false;
    if (auto origin = request.header("origin"); origin && *origin != own_origin()) return false;
    if (auto site = request.header("sec-fetch-site"); site && *site != "same-origin" && *site != "none") return false;
    return true;
  }
  // Where the token travels: in the header of a command, in the address of
  // the page's first load ("?token="), and in the path of everything the
  // page loads (under "/k/<token>/", its base address). It is never a
  // cookie: a browser sends a host's cookies to every port of that host.
  enum class TokenIn { header, query, path };
  bool allowed(const http::Request& request, TokenIn where) const {
    if (!from_own_page(request)) return false;
    std::optional<std::string_view> given;
    if (where == TokenIn::header) given = request.header(kTokenHeader);
    if (where == TokenIn::query) given = query_value(request.query, "token");
    if (where == TokenIn::path) given = request.param("key");
    return given && same_secret(*given, token);
  }

  static http::Reply forbidden() { return http::Reply::text("Forbidden", 403); }

  http::Reply with_page_headers(http::Reply reply) const {
    reply.with_header("Content-Security-Policy", policy)
        .with_header("X-Content-Type-Options", "nosniff")
        .with_header("Referrer-Policy", "no-referrer")
        .with_header("Cache-Control", "no-store");
    return reply;
  }

  http::Reply html(std::string body, unsigned status) const {
    http::Reply reply = http::Reply::text(std::move(body), status);
    reply.headers.clear();
    reply.with_header("Content-Type", "text/html; charset=utf-8");
    return with_page_headers(std::move(reply));
  }

  // The page (the listen window is a view of it, chosen by its address),
  // its base address the token's: "/?token=<hex>". A load with no token
  // at all gets the boot page (a reload of a page that keeps its token in
  // the tab); a wrong one, nothing.
  http::Reply serve_page(const http::Request& request) const {
    if (!from_own_page(request)) return forbidden();
    if (!query_value(request.query, "token")) return html(std::string(kBootPage), 200);
    if (!allowed(request, TokenIn::query)) return forbidden();
    return html(page, 200);
  }

  http::Reply serve_boot_script(const http::Request& request) const {
    if (!from_own_page(request)) return forbidden();
    http::Reply reply = http::Reply::text(std::string(kBootScript), 200);
    reply.headers.clear();
    reply.with_header("Content-Type", "text/javascript; charset=utf-8");
    return with_page_headers(std::move(reply));
  }

  http::Reply serve_asset(const http::Request& request, std::string_view path) {
    if (!allowed(request, TokenIn::path)) return forbidden();
    const ui::Asset* asset = ui::find_asset(path);
    if (asset == nullptr) asset = ui::find_shell_asset(path);
    if (asset == nullptr) return http::Reply::text("Not Found", 404);
    auto bytes = ui::decompress(*asset);
    if (!bytes) return http::Reply::text("the asset does not decode", 500);
    http::Reply reply = http::Reply::text(std::move(*bytes), 200);
    reply.headers.clear();
    reply.with_header("Content-Type", std::string(asset->content_type));
    return with_page_headers(std::move(reply));
  }

  http::Reply invoke(const http::Request& request) {
    if (!allowed(request, TokenIn::header)) return forbidden();
    Call call;
    call.name = std::string(request.param("name"));  // the router decoded it once
    if (request.body_failure) return http::Reply::text("the body could not be read", 413);
    // A body over the server's in-memory size waits in a file; the limit
    // of this route is what a command may be sent, so it is read whole.
    std::string sent = request.body;
    if (request.body_file) {
      auto kept = platform::read_regular_file(request.body_file->path(), kInvokeBodyLimit);
      if (!kept) return http::Reply::text("the body could not be read", 413);
      sent = std::move(*kept);
    }
    const auto type = request.header("content-type");
    if (type && type->starts_with("application/octet-stream")) {
      call.body.raw_bytes = true;
      call.body.json.clear();
    } else {
      call.body.json = sent.empty() ? std::string("{}") : std::move(sent);
      if (!json::check(call.body.json)) return http::Reply::text("the body is not JSON", 400);
    }
    if (auto window = request.header("x-fennick-window")) call.window = std::string(*window);
    auto answer = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = answer->get_future();
    // The reply holds the only reference: dropped unanswered, it breaks the promise.
    call.reply = Reply([answer = std::move(answer)](bool ok, std::string text) {
      answer->set_value({ok, std::move(text)});
    });
    // The browser's page is the person's window here: the language it
    // reads in is the one a command not told any speaks, as the window's
    // page and the program share the system's.
    if (auto language = request.header(kLanguageHeader)) decisions::remember_page_language(*language);
    const std::string name = call.name;
    if (!handler(call)) call.reply.reject(command_not_found_text(name));
    std::pair<bool, std::string> answer_got;
    try {
      answer_got = future.get();
    } catch (const std::future_error&) {
      // The reply was dropped unanswered: the application is ending.
      return http::Reply::text("the application ended before it answered", 503);
    }
    auto& [ok, text] = answer_got;
    std::string body = ok ? "{\"ok\":true,\"value\":" + text + "}"
                          : "{\"ok\":false,\"error\":" + json::to_text(json::Value(text)) + "}";
    return http::Reply::json(std::move(body)).with_header("Cache-Control", "no-store");
  }

  // The media of the private scheme, under the same rules as the page.
  http::Reply review_media(const http::Request& request) {
    if (!allowed(request, TokenIn::path)) return forbidden();
    if (!media) return http::Reply::text("Not Found", 404);
    MediaLoad load{std::string(request.param("token")), std::nullopt};
    if (auto range = request.header("range")) load.range = std::string(*range);
    MediaAnswer answer = media(load);
    http::Reply reply = http::Reply::text(std::move(answer.body), answer.status);
    reply.headers = std::move(answer.headers);
    reply.with_header("X-Content-Type-Options", "nosniff");
    return reply;
  }

  http::Reply events(const http::Request& request) {
    if (!allowed(request, TokenIn::path)) return forbidden();
    auto subscriber = std::make_shared<Subscriber>();
    {
      std::lock_guard lock(mutex);
      std::erase_if(subscribers, [](const auto& w) { return w.expired(); });
      subscribers.push_back(subscriber);
    }
    http::Reply reply;
    reply.stream = subscriber;
    return reply;
  }
};

LoopbackShell::LoopbackShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<LoopbackShell>> LoopbackShell::start(CommandHandler handler, Options options) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  impl->media = std::move(options.media);
  auto random = platform::random_bytes(32);
  if (!random) return qm::fail(random.error());
  impl->token = hex_of(*random);
  auto address = random_loopback_address();
  if (!address) return qm::fail(address.error());
  impl->address = std::move(*address);
  Impl* self = impl.get();

  const ui::Asset* index = ui::find_asset("/index.html");
  if (index == nullptr) return fail("the page has no index.html");
  auto page = ui::decompress(*index);
  if (!page) return fail("the page does not decode");
  // The shell's page global comes before the page's own scripts, and the
  // base address first of all, so that every address the page resolves
  // (its assets, its styles' fonts, the frames it makes) carries the token.
  const auto first_script = page->find("<script");
  page->insert(first_script == std::string::npos ? page->size() : first_script,
               "<script src=\"shell-shim.js\"></script>\n");
  const auto head = page->find("<head>");
  page->insert(head == std::string::npos ? 0 : head + 6, "\n<base href=\"" + impl->base_path() + "\">");
  impl->page = std::move(*page);

  http::Router router;
  auto add = [&](http::Method method, std::string_view pattern, http::Endpoint endpoint) -> Result<void> {
    return router.add(method, pattern, std::move(endpoint));
  };
  for (const auto assets : {ui::page_assets(), ui::shell_assets()}) {
    for (const ui::Asset& asset : assets) {
      const std::string path(asset.path);
      if (path == "/index.html") continue;  // the page is served at its own addresses
      if (auto r = add(http::Method::get, "/k/:key" + path,
                       {[self, path](http::Request& r) { return self->serve_asset(r, path); }});
          !r) {
        return qm::fail(r.error());
      }
    }
  }
  for (const std::string_view page : {"/", "/index.html", "/listen.html"}) {
    if (auto r = add(http::Method::get, page, {[self](http::Request& r) { return self->serve_page(r); }}); !r) {
      return qm::fail(r.error());
    }
  }
  if (auto r =
          add(http::Method::get, "/shell-boot.js", {[self](http::Request& r) { return self->serve_boot_script(r); }});
      !r) {
    return qm::fail(r.error());
  }
  if (auto r = add(http::Method::post, "/invoke/:name",
                   {[self](http::Request& r) { return self->invoke(r); }, http::BodyUse::raw, kInvokeBodyLimit, true,
                    [self](const http::Request& r) { return self->allowed(r, Impl::TokenIn::header); }});
      !r) {
    return qm::fail(r.error());
  }
  if (auto r = add(http::Method::get, "/k/:key/reviewmedia/:token",
                   {[self](http::Request& r) { return self->review_media(r); }, http::BodyUse::none,
                    http::kDefaultBodyLimit, true});
      !r) {
    return qm::fail(r.error());
  }
  if (auto r = add(http::Method::get, "/k/:key/events", {[self](http::Request& r) { return self->events(r); }}); !r) {
    return qm::fail(r.error());
  }

  http::ServerOptions server_options;
  server_options.blocking_threads = 16;
  server_options.address = impl->address;
  auto server = http::Server::start(impl->io, std::move(router), options.port, server_options);
  if (!server) return qm::fail(server.error());
  impl->server = std::move(*server);
  impl->port = impl->server->port();
  impl->work.emplace(impl->io.get_executor());
  for (int i = 0; i < 2; ++i) impl->threads.emplace_back([self] { self->io.run(); });
  // The user-interface thread: jobs posted to it run one at a time, in order.
  impl->ui = std::thread([self] {
    std::unique_lock lock(self->mutex);
    while (true) {
      self->changed.wait(lock, [self] { return self->stopping || !self->jobs.empty(); });
      if (self->jobs.empty() && self->stopping) return;
      auto job = std::move(self->jobs.front());
      self->jobs.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  });
  return std::unique_ptr<LoopbackShell>(new LoopbackShell(std::move(impl)));
}

LoopbackShell::~LoopbackShell() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    for (auto& w : impl_->subscribers) {
      if (auto s = w.lock()) s->close();
    }
  }
  impl_->changed.notify_all();
  if (impl_->ui.joinable()) impl_->ui.join();
  impl_->server->stop();
  impl_->work.reset();
  impl_->io.stop();
  for (auto& t : impl_->threads) t.join();
}

std::uint16_t LoopbackShell::port() const { return impl_->port; }
const std::string& LoopbackShell::address() const { return impl_->address; }
const std::string& LoopbackShell::token() const { return impl_->token; }
std::string LoopbackShell::first_url() const { return impl_->own_origin() + "/?token=" + impl_->token; }
std::string LoopbackShell::base_path() const { return impl_->base_path(); }

void LoopbackShell::post(std::function<void()> job) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->jobs.push_back(std::move(job));
  }
  impl_->changed.notify_all();
}

void LoopbackShell::emit(std::string_view name, std::string payload_json, std::optional<std::string>) {
  const std::string message = http::sse_message(name, payload_json);
  std::vector<std::shared_ptr<Subscriber>> live;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& w : impl_->subscribers) {
      if (auto s = w.lock()) live.push_back(std::move(s));
    }
  }
  for (auto& s : live) s->push(message);
}

void LoopbackShell::quit(int code) {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->quit_code) impl_->quit_code = code;
  }
  impl_->changed.notify_all();
}

// A browser has no windows to make: the shell tells its pages which window
// is wanted ("shell:window-open" with its label and address) and which one
// went ("shell:window-close"), and whoever drives the browser opens or
// closes a page for it.
bool LoopbackShell::create_window(std::string_view label, std::string_view page, int width, int height) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->windows.emplace(label);
  }
  // Told only on the token's own event stream: the window's page opens
  // with the token, as the first page did.
  const WindowOpenEvent opened{.height = height,
                               .label = std::string(label),
                               .url = "/" + std::string(page) + "?token=" + impl_->token,
                               .width = width};
  emit("shell:window-open", codec::to_json_text(opened));
  return true;
}

bool LoopbackShell::show_window(std::string_view label) {
  std::lock_guard lock(impl_->mutex);
  return label.empty() || impl_->windows.contains(label);
}

bool LoopbackShell::hide_window(std::string_view label) {
  {
    std::lock_guard lock(impl_->mutex);
    if (label.empty()) return true;
    auto it = impl_->windows.find(label);
    if (it == impl_->windows.end()) return false;
    impl_->windows.erase(it);
  }
  emit("shell:window-close", codec::to_json_text(WindowCloseEvent{std::string(label)}));
  return true;
}

int LoopbackShell::wait() {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock, [this] { return impl_->quit_code.has_value(); });
  return *impl_->quit_code;
}

}  // namespace qm::desktop
