#include "desktop-app/life/life_home.h"

#include <map>
#include <variant>

#include "codec/codec.h"
#include "decisions/language.h"
#include "decisions/story_months.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/daemon_link/index_reader.h"
#include "desktop-app/screen_kit/screen_operations.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

struct KindCounts {
  std::int64_t photos = 0, videos = 0, voice_memos = 0, time_entries = 0;
  std::int64_t total() const { return photos + videos + voice_memos + time_entries; }
  void add(std::string_view kind, std::int64_t n) {
    if (kind == "photo") photos += n;
    if (kind == "video") videos += n;
    if (kind == "voice_memo") voice_memos += n;
    if (kind == "time_entry") time_entries += n;
  }
  HomeKindCounts reply() const {
    return {
        .photos = photos, .time_entries = time_entries, .total = total(), .videos = videos, .voice_memos = voice_memos};
  }
};

using Failed = std::unexpected<qm::Error>;

Failed db_failure(const Error& error) { return Failed(error.display()); }

// One COUNT with an optional text parameter; NULL counts as 0.
qm::Result<std::int64_t> home_count(IndexReader& reader, std::string_view sql,
                                    std::optional<std::string_view> param = std::nullopt) {
  auto stmt = reader.cached(sql);
  if (!stmt) return Failed(stmt.error().display() + " \u2014 " + std::string(sql));
  if (param) {
    if (auto bound = (*stmt)->bind(1, *param); !bound)
      return Failed(bound.error().display() + " \u2014 " + std::string(sql));
  }
  auto row = (*stmt)->step();
  if (!row) return Failed(row.error().display() + " \u2014 " + std::string(sql));
  if (!*row) return 0;
  auto n = (*stmt)->optional_integer(0);
  if (!n) return Failed(n.error().display() + " \u2014 " + std::string(sql));
  return n->value_or(0);
}

HomeTile tile(std::int64_t value, bool all_time_hint, const decisions::TextLocale& locale) {
  HomeTile out{.value = value};
  if (all_time_hint) out.hint = life_word("life_all_time", locale);
  return out;
}

HomeAttention attention_item(std::int64_t n, std::string_view label_key, std::string_view subtitle_key,
                             const decisions::TextLocale& locale) {
  return {
      .label = decisions::plural_category("app", label_key, n, {{"count", decisions::format_count_label(n)}}, locale),
      .subtitle = life_word(subtitle_key, locale)};
}

constexpr std::string_view kRecentSql =
    "SELECT "
    "SUM(CASE WHEN captured_at > ?1 AND item_type='photo' THEN 1 ELSE 0 END), "
    "SUM(CASE WHEN captured_at > ?1 AND item_type='video' THEN 1 ELSE 0 END), "
    "SUM(CASE WHEN captured_at > ?1 AND item_type='voice_memo' THEN 1 ELSE 0 END), "
    "SUM(CASE WHEN captured_at > ?1 AND item_type='time_entry' THEN 1 ELSE 0 END), "
    "SUM(CASE WHEN captured_at > ?2 AND item_type='photo' THEN 1 ELSE 0 END), "
    "SUM(CASE WHEN captured_at > ?2 AND item_type='video' THEN 1 ELSE 0 END), "
    "SUM(CASE WHEN captured_at > ?2 AND item_type='voice_memo' THEN 1 ELSE 0 END), "
    "SUM(CASE WHEN captured_at > ?2 AND item_type='time_entry' THEN 1 ELSE 0 END), "
    "SUM(CASE WHEN item_type='photo' THEN 1 ELSE 0 END), "
    "SUM(CASE WHEN item_type='video' THEN 1 ELSE 0 END), "
    "SUM(CASE WHEN item_type='voice_memo' THEN 1 ELSE 0 END), "
    "SUM(CASE WHEN item_type='time_entry' THEN 1 ELSE 0 END), "
    "MAX(captured_at) FROM registry_items WHERE captured_at > ?3";

qm::Result<HomeRecent> recent_counts(IndexReader& reader, std::int64_t now) {
  auto stmt = reader.cached(kRecentSql);
  if (!stmt) return db_failure(stmt.error());
  auto& s = **stmt;
  for (auto [i, v] : {std::pair{1, now - 86400}, {2, now - 604800}, {3, now - 2592000}}) {
    if (auto bound = s.bind(i, v); !bound) return db_failure(bound.error());
  }
  auto row = s.step();
  if (!row) return db_failure(row.error());
  std::int64_t cells[12] = {};
  std::optional<std::int64_t> latest;
  if (*row) {
    for (int c = 0; c < 12; ++c) {
      auto n = s.optional_integer(c);
      if (!n) return db_failure(n.error());
      cells[c] = n->value_or(0);
    }
    auto m = s.optional_integer(12);
    if (!m) return db_failure(m.error());
    latest = *m;
  }
  HomeRecent out;
  HomeKindCounts* windows[] = {&out.day, &out.week, &out.month};
  for (int w = 0; w < 3; ++w) {
    *windows[w] = KindCounts{cells[w * 4], cells[w * 4 + 1], cells[w * 4 + 2], cells[w * 4 + 3]}.reply();
  }
  out.latest_captured = latest;
  return out;
}

qm::Result<std::map<std::int64_t, KindCounts>> year_table(IndexReader& reader) {
  auto stmt = reader.cached(
      "SELECT CAST(strftime('%Y', datetime(captured_at, 'unixepoch')) AS INTEGER) AS y, item_type, COUNT(*) "
      "FROM registry_items WHERE captured_at IS NOT NULL GROUP BY y, item_type");
  if (!stmt) return db_failure(stmt.error());
  std::map<std::int64_t, KindCounts> years;
  while (true) {
    auto row = (*stmt)->step();
    if (!row) return db_failure(row.error());
    if (!*row) break;
    auto y = (*stmt)->optional_integer(0);
    auto kind = (*stmt)->optional_text(1);
    auto n = (*stmt)->integer(2);
    if (!y) return db_failure(y.error());
    if (!kind) return db_failure(kind.error());
    if (!n) return db_failure(n.error());
    KindCounts& counts = years[y->value_or(0)];
    if (*kind) counts.add(**kind, *n);
  }
  return years;
}

}  // namespace

qm::Result<LifeHomeAnswer> life_home_reply(std::optional<std::int32_t> year, std::int64_t now) {
  OpenedIndex opened = app_open_registry_index();
  if (std::holds_alternative<NoIndex>(opened)) return LifeHomeMissing{.index = "missing"};
  if (auto* failed = std::get_if<std::string>(&opened)) return Failed(*failed);
  IndexReader& reader = std::get<IndexReader>(opened);

  auto total = home_count(reader, "SELECT COUNT(*) FROM registry_items");
  if (!total) return Failed(total.error());
  KindCounts all;
  for (std::string_view kind : {"photo", "video", "voice_memo", "time_entry"}) {
    auto n = home_count(reader, "SELECT COUNT(*) FROM registry_items WHERE item_type = ?", kind);
    if (!n) return Failed(n.error());
    all.add(kind, *n);
  }
  auto people = home_count(reader, "SELECT COUNT(*) FROM entities WHERE entity_type = 'person'");
  if (!people) return Failed(people.error());
  auto places = home_count(reader, "SELECT COUNT(*) FROM entities WHERE entity_type = 'place'");
  if (!places) return Failed(places.error());
  auto years = year_table(reader);
  if (!years) return Failed(years.error());
  auto recent = recent_counts(reader, now);
  if (!recent) return Failed(recent.error());
  auto transcriptions = home_count(reader,
                                   "SELECT COUNT(*) FROM registry_items WHERE audio_status = 'failed' AND item_type IN "
                                   "('voice_memo','video')");
  if (!transcriptions) return Failed(transcriptions.error());
  auto captions = home_count(reader,
                             "SELECT COUNT(*) FROM registry_items WHERE visual_status = 'failed' AND item_type IN "
                             "('photo','video')");
  if (!captions) return Failed(captions.error());

  const decisions::TextLocale locale = load_ui_words(std::nullopt);
  LifeHomeReply out;
  out.index = "ok";
  out.heading = year ? life_word("life_counts_for_year", locale, {{"year", std::to_string(*year)}})
                     : life_word("life_counts_all_time", locale);
  if (year) out.year = *year;
  std::vector<HomeTile>& tiles = out.tiles;
  if (year) {
    const auto found = years->find(*year);
    const KindCounts of_year = found == years->end() ? KindCounts{} : found->second;
    tiles.push_back(tile(of_year.total(), false, locale));
    tiles.push_back(tile(of_year.photos + of_year.videos, false, locale));
    tiles.push_back(tile(of_year.voice_memos, false, locale));
    tiles.push_back(tile(of_year.time_entries, false, locale));
  } else {
    tiles.push_back(tile(*total, false, locale));
    tiles.push_back(tile(all.photos + all.videos, false, locale));
    tiles.push_back(tile(all.voice_memos, false, locale));
    tiles.push_back(tile(all.time_entries, false, locale));
  }
  tiles.push_back(tile(*people, year.has_value(), locale));
  tiles.push_back(tile(*places, year.has_value(), locale));
  for (auto it = years->rbegin(); it != years->rend(); ++it) out.years.push_back({it->second.reply(), it->first});
  out.recent = std::move(*recent);
  if (*transcriptions > 0) {
    out.attention.push_back(
        attention_item(*transcriptions, "life_failed_transcriptions", "life_attention_transcriptions", locale));
  }
  if (*captions > 0) {
    out.attention.push_back(attention_item(*captions, "life_failed_captions", "life_attention_captions", locale));
  }
  out.now = now;
  return out;
}

qm::Result<std::optional<std::vector<IndexMonthCount>>> index_month_counts() {
  OpenedIndex opened = app_open_registry_index();
  if (std::holds_alternative<NoIndex>(opened)) return std::nullopt;
  if (auto* failed = std::get_if<std::string>(&opened)) return Failed(*failed);
  IndexReader& reader = std::get<IndexReader>(opened);
  auto stmt = reader.cached(
      "SELECT strftime('%Y-%m', captured_at, 'unixepoch', 'localtime') AS m, item_type, COUNT(*) FROM registry_items "
      "WHERE captured_at IS NOT NULL GROUP BY m, item_type");
  if (!stmt) return db_failure(stmt.error());
  std::map<std::string, IndexMonthCount> months;
  while (true) {
    auto row = (*stmt)->step();
    if (!row) return db_failure(row.error());
    if (!*row) break;
    auto month = (*stmt)->optional_text(0);
    auto kind = (*stmt)->optional_text(1);
    auto n = (*stmt)->integer(2);
    if (!month) return db_failure(month.error());
    if (!kind) return db_failure(kind.error());
    if (!n) return db_failure(n.error());
    if (!*month) continue;
    if (*n < 0 || *n > std::int64_t{UINT32_MAX}) return Failed("a month's count does not fit: " + std::to_string(*n));
    IndexMonthCount& m = months[**month];
    m.month = **month;
    const auto count = static_cast<std::uint32_t>(*n);
    if (*kind == "photo" || *kind == "video") {
      m.photos_and_videos += count;
    } else if (*kind == "voice_memo") {
      m.voice_memos += count;
    } else {
      m.other_kinds += count;
    }
  }
  std::vector<IndexMonthCount> out;
  for (auto& [key, m] : months) out.push_back(std::move(m));
  return out;
}

qm::Result<ReadingReply> reading_reply(const decisions::TextLocale& locale) {
  OpenedIndex opened = app_open_registry_index();
  ReadingReply out;
  if (std::holds_alternative<NoIndex>(opened)) return out;
  if (auto* failed = std::get_if<std::string>(&opened)) return Failed(*failed);
  IndexReader& reader = std::get<IndexReader>(opened);
  constexpr std::pair<std::string_view, std::string_view> kWaiting[] = {
      {"reading_photos", "SELECT COUNT(*) FROM registry_items WHERE item_type = 'photo' AND visual_status = 'pending'"},
      {"reading_memos",
       "SELECT COUNT(*) FROM registry_items WHERE item_type = 'voice_memo' AND audio_status = 'pending'"},
      {"reading_videos", "SELECT COUNT(*) FROM registry_items WHERE item_type = 'video' AND audio_status = 'pending'"},
  };
  std::int64_t counts[3] = {};
  for (int i = 0; i < 3; ++i) {
    auto n = home_count(reader, kWaiting[i].second);
    if (!n) return Failed(n.error());
    counts[i] = *n;
  }
  for (int i = 0; i < 3; ++i) {
    if (counts[i] <= 0) continue;
    out.parts.push_back(decisions::fill_for_display(app_label_of(kWaiting[i].first, locale),
                                                    {{"count", std::to_string(counts[i])}}, locale));
  }
  out.title = app_label_of("reading_title", locale);
  return out;
}

qm::Result<WhatItReadsReply> what_it_reads_reply(const decisions::TextLocale& locale) {
  OpenedIndex opened = app_open_registry_index();
  WhatItReadsReply out{.title = app_label_of("what_it_reads", locale)};
  if (std::holds_alternative<NoIndex>(opened)) return out;
  if (auto* failed = std::get_if<std::string>(&opened)) return Failed(*failed);
  IndexReader& reader = std::get<IndexReader>(opened);
  auto stmt = reader.cached(
      "SELECT COALESCE(NULLIF(source_name, ''), COALESCE(NULLIF(source_type, ''), item_type)) AS name, "
      "SUM(CASE WHEN item_type = 'photo' THEN 1 ELSE 0 END), "
      "SUM(CASE WHEN item_type = 'photo' AND caption IS NOT NULL AND caption != '' THEN 1 ELSE 0 END), "
      "SUM(CASE WHEN item_type = 'voice_memo' THEN 1 ELSE 0 END), "
      "SUM(CASE WHEN item_type = 'voice_memo' AND transcription IS NOT NULL AND transcription != '' THEN 1 ELSE 0 "
      "END), "
      "SUM(CASE WHEN item_type = 'video' THEN 1 ELSE 0 END), MIN(captured_at), MAX(captured_at) "
      "FROM registry_items WHERE item_type != 'time_entry' GROUP BY 1 ORDER BY COUNT(*) DESC");
  if (!stmt) return db_failure(stmt.error());
  while (true) {
    auto row = (*stmt)->step();
    if (!row) return db_failure(row.error());
    if (!*row) break;
    ReadSource source;
    auto name = (*stmt)->optional_text(0);
    if (!name) return db_failure(name.error());
    source.name = name->value_or("");
    std::int64_t* counts[] = {&source.photos, &source.photos_described, &source.voice_memos,
                              &source.voice_memos_transcribed, &source.videos};
    for (int c = 0; c < 5; ++c) {
      auto n = (*stmt)->optional_integer(c + 1);
      if (!n) return db_failure(n.error());
      *counts[c] = n->value_or(0);
    }
    for (auto [c, slot] : {std::pair{6, &source.first}, {7, &source.last}}) {
      auto t = (*stmt)->optional_integer(c);
      if (!t) return db_failure(t.error());
      *slot = *t;
    }
    out.sources.push_back(std::move(source));
  }
  out.body = app_label_of("what_it_reads_body", locale);
  return out;
}

std::string life_word(std::string_view key, const decisions::TextLocale& locale,
                      const std::vector<decisions::Placeholder>& placeholders) {
  return decisions::locale_text("app", key, placeholders, locale);
}

LifeHomeCopy life_home_copy_reply(std::string_view product) {
  const std::string name(product);
  const decisions::TextLocale locale = load_ui_words(std::nullopt);
  auto words = [&](std::initializer_list<std::string_view> keys) {
    std::vector<std::string> out;
    for (std::string_view key : keys) out.push_back(life_word(key, locale));
    return out;
  };
  auto waiting = [&](std::string_view title, std::string_view body, std::string_view action) {
    return HomeWaiting{
        .action = life_word(action, locale), .body = life_word(body, locale), .title = life_word(title, locale)};
  };
  return {
      .all_time_hint = life_word("life_all_time", locale),
      .attention_link = "Open Timeline \u2192 Failed only",
      .attention_title = life_word("life_attention_title", locale),
      .blurb = "",
      .in_play_link = "Processing tab",
      .in_play_title = life_word("life_in_play_title", locale),
      .intro_blurb =
          name +
          " keeps every deal you are working on moving: customers, partners and investors, from your own mail and "
          "calendar, and your CRM if you keep one. It shows who is waiting on you, what you promised and which "
          "conversations have gone quiet, with a source for each, and drafts the next follow-up, the one that asks for "
          "a call or proposes a next step, for you to send.",
      .intro_title = "How to use " + name,
      .last_captured = life_word("life_last_captured", locale),
      .questions_empty =
          "No open questions. Scheduled dreamer sessions will add questions here when they need your input.",
      .questions_max_visible = 5,
      .questions_title = "Claude is wondering\u2026",
      .recent_title = life_word("life_recent", locale),
      .recent_windows = words({"life_window_day", "life_window_week", "life_window_month"}),
      .show_all_years = life_word("life_show_all_years", locale),
      .steps = {},
      .tiles = words({"life_tile_total", "life_tile_photos", "life_voice_memos", "life_tile_time_log",
                      "life_tile_people", "life_tile_places"}),
      .title = "",
      .waiting_down = waiting("life_waiting_down_title", "life_waiting_down_body", "life_waiting_down_action"),
      .waiting_up = waiting("life_waiting_up_title", "life_waiting_up_body", "life_waiting_up_action"),
  };
}

}  // namespace qm::desktop
