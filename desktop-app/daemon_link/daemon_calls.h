// The desktop application's road to the vault's daemon: the vault it works
// on, the daemon's port from the vault's port file, and the request shapes
// every screen uses (GET kept as text, POST of a route's own record, the
// strict and lenient reply checks), with the two text encoders around them.
// Paths come from the table the daemon binds its rows to
// (core/models/daemon_routes.h). All are
// blocking calls made from command bodies; each failure is a plain sentence
// the command hands to the page unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "core/models/daemon_routes.h"
#include "desktop-app/screen_kit/chosen_vault.h"
#include "desktop-app/screen_kit/screen_helpers.h"  // percent_encode
#include "platform/error.h"

namespace qm::desktop {

using TextResult = qm::Result<std::string>;
using JsonResult = qm::Result<json::Value>;

// ---- Vault folders ----

// The folder named after the product in the person's home folder.
std::filesystem::path home_product_dir();
// The vault chosen with --vault at start (set once), else home_product_dir.
std::filesystem::path vault_root_dir();
// True when the folder holds the settings folder or a Registry folder.
bool is_vault_dir(const std::filesystem::path& folder);

// <app cache>/vaults/<vault key>: the vault's cache folder, computed by the
// same function the daemon keys its own on (over the canonical vault root,
// so "v/", "~/v" and a link to v find one daemon.port). Not created here.
std::filesystem::path desktop_vault_cache_dir(const std::filesystem::path& root);

// The port named by the vault's daemon.port, in the vault's cache folder.
std::optional<std::uint16_t> app_read_daemon_port(const std::filesystem::path& root);

// ---- Requests ----

inline constexpr std::size_t kDaemonReplyCap = 10u * 1024u * 1024u;

// "http://127.0.0.1:<port><route>".
std::string daemon_url(std::uint16_t port, std::string_view route);
// A GET of a loopback address with a time limit; a status of 400 or more is
// a failure.
TextResult http_get_text(const std::string& url, std::chrono::milliseconds limit);

TextResult daemon_get_json(std::uint16_t port, std::string_view route);
// A /status reply as the daemon gives it, a JSON object; none for any other
// text (a program of another kind on a stale port file's port).
std::optional<json::Value> status_object(std::string_view reply);
// GET /status on `port`, answered only as the daemon answers it.
JsonResult daemon_status_on(std::uint16_t port);
// The same exchanges with a time limit of the caller's.
TextResult daemon_get_within(std::uint16_t port, std::string_view route, std::chrono::milliseconds limit);
// A POST of raw bytes with the caller's content type and time limit (a
// recording; an empty body for the small steps of a request).
TextResult daemon_post_body_within(std::uint16_t port, std::string_view route, std::string_view content_type,
                                   std::string body, std::chrono::milliseconds limit);

// The port of vault_root_dir, then the exchange; "no daemon port file"
// without one. A route must begin with "/" (else nothing is sent). A path
// the page names is read within a GET's limit; a row of the table within
// its own, its query (from "?") appended when there is one.
TextResult get_from_daemon(std::string_view route);
TextResult get_from_daemon_within(std::string_view route, std::chrono::milliseconds limit);
template <class Reply>
TextResult get_from_daemon(const models::GetRoute<Reply>& route, std::string_view query = {}) {
  return get_from_daemon_within(std::string(route.path) + std::string(query), route.limit);
}

// A GET of a reply the daemon tags (ETag), sending back the tag of the
// caller's last answer (none when empty): answered "not modified", the reply
// is unchanged and comes with no body. The tag is the reply's, empty when
// it has none.
struct TaggedText {
  bool changed = true;
  std::string tag;
  std::string body;
};
// What a read's limit bounds: the whole exchange, or each wait (for the
// connection, the reply's head and every next piece of its body), so that
// a list read whole, however long it is, fails only on a daemon that stops
// answering.
enum class LimitOf { exchange, each_wait };
// A body of more than `cap` bytes fails as any reply past the cap does.
qm::Result<TaggedText> get_from_daemon_unless(std::string_view route, std::chrono::milliseconds limit,
                                              const std::string& tag, std::size_t cap = kDaemonReplyCap,
                                              LimitOf bound = LimitOf::exchange);

// The strict check: an object whose `ok` is true, else its `error` text or
// "the daemon refused"; a reply that does not parse names the route.
JsonResult check_daemon_reply(std::string_view reply, std::string_view route);
// The lenient exchanges: only an object whose `ok` is false fails.
JsonResult daemon_get_checked(std::string_view route);

// ---- Records on the wire ----

// The one way a body reaches the daemon (a POST of JSON is made nowhere
// else): the route's own record, written by the codec with its keys in byte
// order (the form a json::Value prints), and the reply parsed, within the
// route's own limit unless the caller gives one.
// A failure is the exchange's text, or names the route when the reply does
// not parse; what the reply says (`ok`, `error`) is the caller's to read.
TextResult daemon_post_record_reply(std::optional<std::uint16_t> port, std::string_view path, const std::string& body,
                                    std::chrono::milliseconds limit);
JsonResult daemon_post_record_text(std::optional<std::uint16_t> port, std::string_view path, const std::string& body,
                                   std::chrono::milliseconds limit);

// A parsed reply as the route's reply record. For json::Value the reply as it
// came (what it says, `ok` and `error`, is the caller's to read); for a
// declared record, an object whose `ok` is false is the refusal (its `error`
// text, else "the daemon refused"), and anything else is read as the record,
// a failure naming the route.
JsonResult lenient_reply(JsonResult reply);
qm::Error unreadable_reply(std::string_view path, qm::Error why);
template <class Reply>
qm::Result<Reply> reply_record(JsonResult reply, std::string_view path) {
  if constexpr (std::is_same_v<Reply, json::Value>) {
    return reply;
  } else {
    auto checked = lenient_reply(std::move(reply));
    if (!checked) return qm::fail(std::move(checked.error()));
    auto record = codec::read_from_value<Reply>(std::move(*checked));
    if (!record) return qm::fail(unreadable_reply(path, std::move(record.error())));
    return record;
  }
}

template <class Body, class Reply>
qm::Result<Reply> daemon_post(const models::PostRoute<Body, Reply>& route, const Body& body,
                              std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  return reply_record<Reply>(
      daemon_post_record_text(std::nullopt, route.path, json::to_text(codec::to_json_value(body)),
                              limit.value_or(route.limit)),
      route.path);
}
// The same, the reply's text as it came (for a caller that hands it on, or
// reads a reply that does not parse as a refusal of its own).
template <class Body, class Reply>
TextResult daemon_post_for_text(const models::PostRoute<Body, Reply>& route, const Body& body,
                                std::optional<std::uint16_t> port = std::nullopt,
                                std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  return daemon_post_record_reply(port, route.path, json::to_text(codec::to_json_value(body)),
                                  limit.value_or(route.limit));
}
// The same to a port the caller found.
template <class Body, class Reply>
qm::Result<Reply> daemon_post_to(std::uint16_t port, const models::PostRoute<Body, Reply>& route, const Body& body,
                                 std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  return reply_record<Reply>(
      daemon_post_record_text(port, route.path, json::to_text(codec::to_json_value(body)), limit.value_or(route.limit)),
      route.path);
}

// The record whose `ok` is true, else the refusal: its `error` text, or
// `refused` (also for a reply that is not the record).
template <class Reply>
qm::Result<Reply> accepted(qm::Result<std::optional<Reply>> reply, std::string_view refused) {
  if (!reply) return qm::fail(std::move(reply.error()));
  if (*reply && (*reply)->ok) return std::move(**reply);
  if (*reply && (*reply)->error) return qm::fail(std::move(*(*reply)->error));
  return qm::fail(std::string(refused));
}

// A step the daemon does or refuses: its reply record when that reads and
// says `ok`; else the daemon's `error` words, or `refused` where the answer
// has none or is not the record. An exchange that fails is its own error.
//   auto started = daemon_step(models::routes::kDreamerTrigger, body, "the round did not start");
std::optional<std::string> refusal_words(std::string_view reply);
// A reply's text parsed; a failure names the route.
JsonResult parsed_reply(std::string_view reply, std::string_view path);
template <class Body, class Reply>
qm::Result<Reply> daemon_step(const models::PostRoute<Body, Reply>& route, const Body& body, std::string_view refused,
                              std::optional<std::uint16_t> port = std::nullopt) {
  auto text = daemon_post_for_text(route, body, port);
  if (!text) return qm::fail(std::move(text.error()));
  if (auto record = codec::read_from_text<Reply>(*text); record && record->ok) return record;
  return qm::fail(refusal_words(*text).value_or(std::string(refused)));
}

// The reply read whole as the route's record, the daemon's refusal too: an
// object whose `ok` is false is read as the record (the caller reads why),
// and so is the body of an error status (a refusal that says why under 4xx).
// A body that does not read as the record is the failure: the error status's
// when there was one, else one naming the route.
struct WholeReply {
  json::Value value;
  std::optional<qm::Error> status_failure;  // the status was 400 or more
};
qm::Result<WholeReply> daemon_post_record_whole(std::string_view path, const std::string& body,
                                                std::chrono::milliseconds limit);
template <class Body, class Reply>
qm::Result<Reply> daemon_post_whole(const models::PostRoute<Body, Reply>& route, const Body& body,
                                    std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  static_assert(!std::is_same_v<Reply, json::Value>, "a reply read whole is a declared record");
  auto whole =
      daemon_post_record_whole(route.path, json::to_text(codec::to_json_value(body)), limit.value_or(route.limit));
  if (!whole) return qm::fail(std::move(whole.error()));
  auto record = codec::read_from_value<Reply>(std::move(whole->value));
  if (record) return record;
  if (whole->status_failure) return qm::fail(std::move(*whole->status_failure));
  return qm::fail(unreadable_reply(route.path, std::move(record.error())));
}

// The same, with none for a reply that came and is not the record, for a
// caller that has its own words for that; a failed exchange (or an error
// status without the record) is the failure.
template <class Body, class Reply>
qm::Result<std::optional<Reply>> daemon_post_read(const models::PostRoute<Body, Reply>& route, const Body& body,
                                                  std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  static_assert(!std::is_same_v<Reply, json::Value>, "a reply read whole is a declared record");
  auto whole =
      daemon_post_record_whole(route.path, json::to_text(codec::to_json_value(body)), limit.value_or(route.limit));
  if (!whole) return qm::fail(std::move(whole.error()));
  auto record = codec::read_from_value<Reply>(std::move(whole->value));
  if (record) return std::optional<Reply>(std::move(*record));
  if (whole->status_failure) return qm::fail(std::move(*whole->status_failure));
  return std::optional<Reply>();
}

// A route's path with each ":name" part filled with its value, percent-encoded;
// a part without a value is left as it is, and the daemon answers 404.
std::string filled_route_path(std::string_view pattern,
                              std::initializer_list<std::pair<std::string_view, std::string_view>> parts);
template <class Body, class Reply>
qm::Result<Reply> daemon_post_at(const models::PostRoute<Body, Reply>& route,
                                 std::initializer_list<std::pair<std::string_view, std::string_view>> parts,
                                 const Body& body) {
  return reply_record<Reply>(daemon_post_record_text(std::nullopt, filled_route_path(route.path, parts),
                                                     json::to_text(codec::to_json_value(body)), route.limit),
                             route.path);
}

// A PUT of the route's record to its path with each ":name" part filled, the
// reply read as the route's record (as reply_record reads it).
JsonResult daemon_put_record_text(std::string_view path, const std::string& body, std::chrono::milliseconds limit);
template <class Body, class Reply>
qm::Result<Reply> daemon_put_at(const models::PutRoute<Body, Reply>& route,
                                std::initializer_list<std::pair<std::string_view, std::string_view>> parts,
                                const Body& body) {
  return reply_record<Reply>(daemon_put_record_text(filled_route_path(route.path, parts),
                                                    json::to_text(codec::to_json_value(body)), route.limit),
                             route.path);
}

// A GET of the vault's daemon, its reply read as the route's record (as
// reply_record reads it), within the route's limit unless the caller gives
// one; a query (from "?") is appended to the path when there is one.
JsonResult daemon_get_parsed(std::string_view path, std::chrono::milliseconds limit);
template <class Reply>
qm::Result<Reply> daemon_get(const models::GetRoute<Reply>& route,
                             std::optional<std::chrono::milliseconds> limit = std::nullopt,
                             std::string_view query = {}) {
  return reply_record<Reply>(
      daemon_get_parsed(std::string(route.path) + std::string(query), limit.value_or(route.limit)), route.path);
}

// The strict check of a parsed reply: an object whose `ok` is true, else its
// `error` text or "the daemon refused".
JsonResult strict_reply(JsonResult reply);
// The lenient one, lenient_reply above: only an object whose `ok` is false
// fails.

std::string base64_encode(std::string_view bytes);

}  // namespace qm::desktop
