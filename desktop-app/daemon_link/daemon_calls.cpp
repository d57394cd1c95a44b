#include "desktop-app/daemon_link/daemon_calls.h"

#include <fmt/format.h>

#include <mutex>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/port_file.h"
#include "core-lib/services/vault/vault_life.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/http_client.h"
#include "base/paths.h"
#include "base/text.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "platform/base64.h"
#include "platform/error.h"
#include "platform/write_fence.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

// `wait`: the longest wait for each piece of the body (none: the
// exchange's own limit bounds the read).
TextResult read_reply(base::HttpResponse& response, const std::string& url, std::size_t cap = kDaemonReplyCap,
                      std::optional<std::chrono::milliseconds> wait = std::nullopt) {
  if (response.status() >= 400) return qm::fail(fmt::format("{}: status code {}", url, response.status()));
  std::string body;
  while (true) {
    auto piece = response.next_piece(wait);
    if (!piece) return qm::fail(piece.error().display());
    if (piece->kind == base::BodyPiece::Kind::waited)
      return qm::fail(fmt::format("error decoding response body: nothing came for {} ms", wait ? wait->count() : 0));
    if (piece->kind != base::BodyPiece::Kind::data) break;
    if (body.size() + piece->data.size() > cap) return qm::fail(std::string("response too big for into_string"));
    body.append(piece->data);
  }
  return body;
}

TextResult exchange(const base::HttpRequest& request, std::chrono::milliseconds limit) {
  base::HttpClient client({.connect_timeout = limit, .timeout = limit});
  auto response = client.send(request);
  if (!response) return qm::fail(fmt::format("{}: Connection Failed: {}", request.url, response.error().display()));
  return read_reply(*response, request.url);
}

std::string no_leading_slash(std::string_view route) {
  return fmt::format("daemon path {} has no leading slash; it would splice into the port",
                     json::to_text(json::Value(route)));
}

// A refusal that names its reason (`refused`) is handed on whole, as the
// daemon's JSON text, so that the page can tell it in the person's words;
// any other is its `error` words.
std::optional<std::string> reasoned_refusal(const json::Value& reply) {
  const json::Value* reason = reply.is_object() ? reply.find("refused") : nullptr;
  if (reason == nullptr || !reason->is_string()) return std::nullopt;
  return json::to_text(reply);
}

std::string refusal_of(const json::Value& reply) {
  if (auto whole = reasoned_refusal(reply)) return *whole;
  if (const json::Value* error = reply.find("error"); error != nullptr && error->is_string()) {
    return std::string(error->as_string().view());
  }
  return "the daemon refused";
}

}  // namespace

fs::path home_product_dir() { return app_home_dir() / base::kDefaultAppDisplayName; }

namespace {

// The window writes below its vault as the daemon does: rounds may change
// the note folders, links included, so nothing it writes there follows a
// link out of the vault's folders.
void fence_writes_below(const fs::path& root) {
  static std::mutex lock;
  static fs::path fenced;
  std::lock_guard hold(lock);
  if (root == fenced) return;
  fenced = root;
  platform::fence_writes({root}, {root, root / "Registry", root / "Notes", root / "Media"});
}

}  // namespace

fs::path vault_root_dir() {
  fs::path root = home_product_dir();
  if (auto chosen = chosen_vault()) root = std::move(*chosen);
  fence_writes_below(root);
  return root;
}

bool is_vault_dir(const fs::path& folder) { return services::is_vault_folder(folder); }

fs::path desktop_vault_cache_dir(const fs::path& root) { return base::vault_cache_dir_for(root); }

std::optional<std::uint16_t> app_read_daemon_port(const fs::path& root) {
  return daemon::read_port_file(desktop_vault_cache_dir(root) / "daemon.port");
}

std::string daemon_url(std::uint16_t port, std::string_view route) {
  return fmt::format("http://127.0.0.1:{}{}", port, route);
}

TextResult http_get_text(const std::string& url, std::chrono::milliseconds limit) {
  return exchange(base::HttpRequest::get(url), limit);
}

TextResult daemon_get_json(std::uint16_t port, std::string_view route) {
  return exchange(base::HttpRequest::get(daemon_url(port, route)), models::kReadLimit);
}

std::optional<json::Value> status_object(std::string_view reply) {
  auto value = json::parse(reply);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

JsonResult daemon_status_on(std::uint16_t port) {
  auto text = daemon_get_json(port, models::routes::kStatusView.path);
  if (!text) return qm::fail(std::move(text.error()));
  auto value = status_object(*text);
  if (!value) return qm::fail(fmt::format("port {} answers /status, but not as the daemon", port));
  return std::move(*value);
}

TextResult daemon_get_within(std::uint16_t port, std::string_view route, std::chrono::milliseconds limit) {
  return exchange(base::HttpRequest::get(daemon_url(port, route)), limit);
}

TextResult daemon_post_body_within(std::uint16_t port, std::string_view route, std::string_view content_type,
                                   std::string body, std::chrono::milliseconds limit) {
  base::HttpRequest request;
  request.method = "POST";
  request.url = daemon_url(port, route);
  request.headers.push_back({"Content-Type", std::string(content_type)});
  request.body = std::move(body);
  return qm::desktop::exchange(request, limit);
}

namespace {

// The address of `route` on the chosen vault's daemon.
TextResult chosen_daemon_url(std::string_view route) {
  // The route is spliced after the port: one without its leading slash
  // could name another host ("@example.com/").
  if (!route.starts_with('/')) return qm::fail(no_leading_slash(route));
  auto port = app_read_daemon_port(vault_root_dir());
  if (!port) return qm::fail(std::string("no daemon port file"));
  return daemon_url(*port, route);
}

}  // namespace

TextResult get_from_daemon_within(std::string_view route, std::chrono::milliseconds limit) {
  auto url = chosen_daemon_url(route);
  if (!url) return qm::fail(std::move(url.error()));
  return exchange(base::HttpRequest::get(std::move(*url)), limit);
}

TextResult get_from_daemon(std::string_view route) { return get_from_daemon_within(route, models::kReadLimit); }

qm::Result<TaggedText> get_from_daemon_unless(std::string_view route, std::chrono::milliseconds limit,
                                              const std::string& tag, std::size_t cap, LimitOf bound) {
  auto url = chosen_daemon_url(route);
  if (!url) return qm::fail(std::move(url.error()));
  base::HttpRequest request = base::HttpRequest::get(std::move(*url));
  if (!tag.empty()) request.headers.push_back({"If-None-Match", tag});
  const bool each_wait = bound == LimitOf::each_wait;
  if (each_wait) request.head_timeout = limit;
  base::HttpClient client({.connect_timeout = limit,
                           .timeout = each_wait ? std::nullopt : std::optional<std::chrono::milliseconds>(limit)});
  auto response = client.send(request);
  if (!response) return qm::fail(fmt::format("{}: Connection Failed: {}", request.url, response.error().display()));
  TaggedText out;
  if (auto given = response->headers().get("etag")) out.tag = std::string(*given);
  if (response->status() == 304) {
    out.changed = false;
    if (out.tag.empty()) out.tag = tag;
    return out;
  }
  auto body = read_reply(*response, request.url, cap,
                         each_wait ? std::optional<std::chrono::milliseconds>(limit) : std::nullopt);
  if (!body) return qm::fail(std::move(body.error()));
  out.body = std::move(*body);
  return out;
}

JsonResult daemon_get_parsed(std::string_view path, std::chrono::milliseconds limit) {
  auto text = get_from_daemon_within(path, limit);
  if (!text) return qm::fail(std::move(text.error()));
  auto value = json::parse(*text);
  if (!value) return qm::fail(fmt::format("the daemon's {} reply did not parse: {}", path, value.error().display()));
  return std::move(*value);
}

qm::Error unreadable_reply(std::string_view path, qm::Error why) {
  return std::move(why).context(fmt::format("the daemon's {} reply did not read", path));
}

JsonResult check_daemon_reply(std::string_view reply, std::string_view route) {
  auto value = json::parse(reply);
  if (!value) return qm::fail(fmt::format("the daemon's {} reply did not parse: {}", route, value.error().display()));
  if (value->is_object()) {
    const json::Value* ok = value->find("ok");
    if (ok != nullptr && ok->is_bool() && ok->as_bool()) return std::move(*value);
  }
  return qm::fail(refusal_of(*value));
}

TextResult daemon_post_record_reply(std::optional<std::uint16_t> port, std::string_view path, const std::string& body,
                                    std::chrono::milliseconds limit) {
  if (!path.starts_with('/')) return qm::fail(no_leading_slash(path));
  if (!port) port = app_read_daemon_port(vault_root_dir());
  if (!port) return qm::fail(std::string("no daemon port file"));
  return exchange(base::HttpRequest::json("POST", daemon_url(*port, path), body), limit);
}

JsonResult daemon_post_record_text(std::optional<std::uint16_t> port, std::string_view path, const std::string& body,
                                   std::chrono::milliseconds limit) {
  auto text = daemon_post_record_reply(port, path, body, limit);
  if (!text) return qm::fail(text.error());
  return parsed_reply(*text, path);
}

JsonResult parsed_reply(std::string_view reply, std::string_view path) {
  auto value = json::parse(reply);
  if (!value) return qm::fail(fmt::format("the daemon's {} reply did not parse: {}", path, value.error().display()));
  return std::move(*value);
}

JsonResult daemon_put_record_text(std::string_view path, const std::string& body, std::chrono::milliseconds limit) {
  if (!path.starts_with('/')) return qm::fail(no_leading_slash(path));
  auto port = app_read_daemon_port(vault_root_dir());
  if (!port) return qm::fail(std::string("no daemon port file"));
  auto text = exchange(base::HttpRequest::json("PUT", daemon_url(*port, path), body), limit);
  if (!text) return qm::fail(std::move(text.error()));
  auto value = json::parse(*text);
  if (!value) return qm::fail(fmt::format("the daemon's {} reply did not parse: {}", path, value.error().display()));
  return std::move(*value);
}

qm::Result<WholeReply> daemon_post_record_whole(std::string_view path, const std::string& body,
                                                std::chrono::milliseconds limit) {
  if (!path.starts_with('/')) return qm::fail(no_leading_slash(path));
  auto port = app_read_daemon_port(vault_root_dir());
  if (!port) return qm::fail(std::string("no daemon port file"));
  const std::chrono::milliseconds wait = limit;
  const std::string url = daemon_url(*port, path);
  base::HttpClient client({.connect_timeout = wait, .timeout = wait});
  auto response = client.send(base::HttpRequest::json("POST", url, body));
  if (!response) return qm::fail(fmt::format("{}: Connection Failed: {}", url, response.error().display()));
  WholeReply whole;
  if (auto bad = response->error_for_status(); !bad) whole.status_failure = std::move(bad.error());
  auto text = response->text(kDaemonReplyCap);
  if (!text) return qm::fail(whole.status_failure ? std::move(*whole.status_failure) : std::move(text.error()));
  auto value = json::parse(*text);
  if (!value) {
    if (whole.status_failure) return qm::fail(std::move(*whole.status_failure));
    return qm::fail(fmt::format("the daemon's {} reply did not parse: {}", path, value.error().display()));
  }
  whole.value = std::move(*value);
  return whole;
}

std::string filled_route_path(std::string_view pattern,
                              std::initializer_list<std::pair<std::string_view, std::string_view>> parts) {
  std::string out;
  std::size_t at = 0;
  while (at < pattern.size()) {
    const std::size_t slash = pattern.find('/', at + 1);
    const std::string_view segment = pattern.substr(at, slash == std::string_view::npos ? slash : slash - at);
    bool filled = false;
    if (segment.size() > 2 && segment[1] == ':') {
      for (const auto& [name, value] : parts) {
        if (segment.substr(2) == name) {
          out += "/" + percent_encode(value);
          filled = true;
          break;
        }
      }
    }
    if (!filled) out += segment;
    if (slash == std::string_view::npos) break;
    at = slash;
  }
  return out;
}

JsonResult strict_reply(JsonResult reply) {
  if (!reply) return reply;
  if (reply->is_object()) {
    const json::Value* ok = reply->find("ok");
    if (ok != nullptr && ok->is_bool() && ok->as_bool()) return reply;
  }
  return qm::fail(refusal_of(*reply));
}

std::optional<std::string> refusal_words(std::string_view reply) {
  auto value = json::parse(reply);
  if (!value || !value->is_object()) return std::nullopt;
  if (auto whole = reasoned_refusal(*value)) return whole;
  const json::Value* error = value->find("error");
  if (error == nullptr || !error->is_string()) return std::nullopt;
  return std::string(error->as_string().view());
}

JsonResult lenient_reply(JsonResult reply) {
  if (!reply) return reply;
  if (reply->is_object()) {
    const json::Value* ok = reply->find("ok");
    if (ok != nullptr && ok->is_bool() && !ok->as_bool()) return qm::fail(refusal_of(*reply));
  }
  return reply;
}

JsonResult daemon_get_checked(std::string_view route) {
  auto text = get_from_daemon(route);
  if (!text) return qm::fail(text.error());
  auto value = json::parse(*text);
  if (!value) return qm::fail(value.error().display());
  return lenient_reply(std::move(*value));
}

std::string base64_encode(std::string_view bytes) { return platform::base64_encode(bytes); }

}  // namespace qm::desktop
