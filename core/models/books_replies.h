// Replies of the bookkeeping routes the desktop calls that answer more than
// {"ok": true} (`DoneReply`, done_reply.h): the favour ask and the demo
// vault. The daemon writes them with `codec::to_json_value` (keys in byte
// order); failures stay the daemon's {"ok": false, "error"} (the demo's
// {"ok": false, "why"}).
//
//   json::Value reply = codec::to_json_value(models::FavourAskReply{.asked = true, .reason = "ask"});
//   // {"asked": true, "ok": true, "reason": "ask"}
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/describe.h"
#include "codec/json_value.h"

namespace qm::models {

// POST /period-close/favour-ask: whether the ask was made, and the word for
// why or how ("ask", "fallback_no_agent", or the state that declined it).
struct FavourAskReply {
  bool asked = false;
  bool ok = true;
  std::string reason{};
};

// POST /demo/provision: the demo vault made, what was seeded into it and
// what was fetched. The latest period is "<books>/<period>", split in two;
// both null when none was seeded. Readers take a missing count or name as
// none: only "ok" decides whether the demo was made.
struct DemoVaultReply {
  bool ok = true;
  std::string vault{};
  std::uint64_t periods = 0;
  std::uint64_t questions = 0;
  std::uint64_t pruned = 0;
  std::optional<std::string> latest_books = std::nullopt;
  std::optional<std::string> latest_period = std::nullopt;
  std::uint64_t fetched = 0;
  std::uint64_t skipped = 0;
  std::uint64_t photos = 0;
  std::uint64_t audio = 0;
};

// GET /week: the week-ahead view, any JSON value (null too). This system
// offers none and answers the refusal instead; a reply without "week" does
// not read.
struct WeekView {
  json::Value week;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::FavourAskReply> = record<models::FavourAskReply>(
    "FavourAskReply", field(&models::FavourAskReply::asked, "asked"), field(&models::FavourAskReply::ok, "ok"),
    field(&models::FavourAskReply::reason, "reason"));

template <>
inline constexpr auto describe<models::DemoVaultReply> =
    record<models::DemoVaultReply>("DemoVaultReply", field(&models::DemoVaultReply::ok, "ok"),
                                   field(&models::DemoVaultReply::vault, "vault").defaulted(),
                                   field(&models::DemoVaultReply::periods, "periods").defaulted(),
                                   field(&models::DemoVaultReply::questions, "questions").defaulted(),
                                   field(&models::DemoVaultReply::pruned, "pruned").defaulted(),
                                   field(&models::DemoVaultReply::latest_books, "latest_books").defaulted(),
                                   field(&models::DemoVaultReply::latest_period, "latest_period").defaulted(),
                                   field(&models::DemoVaultReply::fetched, "fetched").defaulted(),
                                   field(&models::DemoVaultReply::skipped, "skipped").defaulted(),
                                   field(&models::DemoVaultReply::photos, "photos").defaulted(),
                                   field(&models::DemoVaultReply::audio, "audio").defaulted());

template <>
inline constexpr auto describe<models::WeekView> = record<models::WeekView>("WeekView",
                                                                            field(&models::WeekView::week, "week"));

QM_CODEC_COMPILED_ONCE(models::FavourAskReply);
QM_CODEC_COMPILED_ONCE(models::WeekView);
QM_CODEC_COMPILED_ONCE(models::DemoVaultReply);

}  // namespace qm::codec
