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

#include "core-lib/codec/json_reader.h"
#include "core-lib/codec/json_writer.h"
#include "core-lib/daemon/http/server.h"
#include "core-lib/daemon/http/sse.h"
#include "desktop-app/ui/assets.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/error.h"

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

// The value of `name` in a Cookie header ("a=1; fennick_token=..").
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto semi = header.find(';');
    std::string_view part = header.substr(0, semi);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=') {
      return part.substr(name.size() + 1);
    }
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

std::optional<std::string_view> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=') return part.substr(name.size() + 1);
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
  std::string page;  // index.html with the shell's script
  std::set<std::string, std::less<>> windows;  // labels of the windows asked for, under `mutex`

  std::string own_host() const { return address + ":" + std::to_string(port); }
  std::string own_origin() const { return "http://" + own_host(); }

  // The transport's rules, before any handler runs: the Host is this
  // shell's own, an Origin (when sent) is its own, and the token is the
  // launch's, from the cookie or, on the first page load, the query.
  bool allowed(const http::Request& request, bool page_load) const {
    const auto host = request.header("host");
    if (!host || *host != own_host()) return false;
    if (auto origin = request.header("origin"); origin && *origin != own_origin()) return false;
    // Anything but this page itself, or the person typing the address: a
    // page of another port of the loopback ("same-site") or of another site.
    if (auto site = request.header("sec-fetch-site"); site && *site != "same-origin" && *site != "none") return false;
    if (auto cookie = request.header("cookie")) {
      if (auto value = cookie_value(*cookie, kTokenCookie); value && same_secret(*value, token)) return true;
    }
    if (page_load) {
      if (auto value = query_value(request.query, "token"); value && same_secret(*value, token)) return true;
    }
    return false;
  }

  static http::Reply forbidden() { return http::Reply::text("Forbidden", 403); }

  http::Reply with_page_headers(http::Reply reply) const {
    reply.with_header("Content-Security-Policy", ui::content_security_policy())
        .with_header("X-Content-Type-Options", "nosniff")
        .with_header("Referrer-Policy", "no-referrer")
        .with_header("Cache-Control", "no-store");
    return reply;
  }

  http::Reply serve_asset(const http::Request& request, std::string_view path) {
    // The listen window is a view of the one page, chosen by its address.
    const bool page_load = path == "/" || path == "/index.html" || path == "/listen.html";
    if (!allowed(request, page_load)) return forbidden();
    if (page_load) {
      http::Reply reply = with_page_headers(http::Reply::text(page, 200));
      reply.headers.clear();
      reply.with_header("Content-Type", "text/html; charset=utf-8");
      reply = with_page_headers(std::move(reply));
      reply.with_header("Set-Cookie", std::string(kTokenCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      return reply;
    }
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
    if (!allowed(request, false)) return forbidden();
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
    call.reply = Reply([answer = std::move(answer)](bool ok, std::string text) { answer->set_value({ok, std::move(text)}); });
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
    if (!allowed(request, false)) return forbidden();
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
    if (!allowed(request, false)) return forbidden();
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
  // The shell's page global comes before the page's own scripts.
  const auto first_script = page->find("<script");
  page->insert(first_script == std::string::npos ? page->size() : first_script,
               "<script src=\"shell-shim.js\"></script>\n");
  impl->page = std::move(*page);

  http::Router router;
  auto add = [&](http::Method method, std::string_view pattern, http::Endpoint endpoint) -> Result<void> {
    return router.add(method, pattern, std::move(endpoint));
  };
  for (const auto assets : {ui::page_assets(), ui::shell_assets()}) {
    for (const ui::Asset& asset : assets) {
      const std::string path(asset.path);
      if (auto r = add(http::Method::get, path, {[self, path](http::Request& r) { return self->serve_asset(r, path); }}); !r) {
        return qm::fail(r.error());
      }
    }
  }
  for (const std::string_view page : {"/", "/listen.html"}) {
    const std::string path(page);
    if (auto r = add(http::Method::get, path, {[self, path](http::Request& r) { return self->serve_asset(r, path); }}); !r) {
      return qm::fail(r.error());
    }
  }
  if (auto r = add(http::Method::post, "/invoke/:name",
                   {[self](http::Request& r) { return self->invoke(r); }, http::BodyUse::raw, kInvokeBodyLimit, true,
                    [self](const http::Request& r) { return self->allowed(r, false); }});
      !r) {
    return qm::fail(r.error());
  }
  if (auto r = add(http::Method::get, "/reviewmedia/:token", {[self](http::Request& r) { return self->review_media(r); }, http::BodyUse::none, http::kDefaultBodyLimit, true});
      !r) {
    return qm::fail(r.error());
  }
  if (auto r = add(http::Method::get, "/events", {[self](http::Request& r) { return self->events(r); }}); !r) {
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
  json::Value payload = json::Value::object();
  payload["label"] = json::Value(std::string(label));
  payload["url"] = json::Value("/" + std::string(page));
  payload["width"] = json::Value(static_cast<long long>(width));
  payload["height"] = json::Value(static_cast<long long>(height));
  emit("shell:window-open", json::to_text(payload));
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
  json::Value payload = json::Value::object();
  payload["label"] = json::Value(std::string(label));
  emit("shell:window-close", json::to_text(payload));
  return true;
}

int LoopbackShell::wait() {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock, [this] { return impl_->quit_code.has_value(); });
  return *impl_->quit_code;
}

}  // namespace qm::desktop
