#include "core-lib/services/life/piece_back.h"

#include <fmt/core.h>

#include <algorithm>
#include <limits>
#include <map>
#include <system_error>

#include "codec/codec.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/entry_list_steps.h"
#include "core-lib/services/life/month_timeline.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "core-lib/vault/question_cards.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "decisions/question_reading.h"

namespace qm::life {
namespace fs = std::filesystem;

namespace {

std::string spaced(std::string_view kind) {
  std::string out(kind);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

std::string kind_label(std::string_view kind) {
  if (kind == "photo") return "Photos";
  if (kind == "video") return "Videos";
  if (kind == "voice_memo") return "Voice memos";
  if (kind == "time_entry") return "Work log";
  if (kind == "breadcrumb") return "Breadcrumbs";
  return spaced(kind);
}

std::optional<std::int64_t> written_time(const YamlMap& fm) {
  if (auto t = frontmatter_string(fm, "entry_written_at")) return parse_entry_timestamp(*t);
  if (auto t = frontmatter_string(fm, "written_at")) return parse_entry_timestamp(*t);
  return std::nullopt;
}

struct BasedOn {
  std::optional<std::string> written_at;
  std::map<std::string, std::uint64_t> available;
  std::map<std::string, std::uint64_t> used;
};

std::optional<BasedOn> read_based_on(const fs::path& path) {
  auto text = read_text_file(path);
  if (!text) return std::nullopt;
  auto value = codec::read_from_text<json::Value>(*text);
  if (!value || !value->is_object()) return std::nullopt;
  BasedOn out;
  if (const json::Value* w = value->find("written_at"); w && !w->is_null()) {
    if (!w->is_string()) return std::nullopt;
    out.written_at = w->as_string();
  }
  if (const json::Value* a = value->find("available"); a && !a->is_null()) {
    if (!a->is_object()) return std::nullopt;
    for (const auto& [k, v] : a->as_object()) {
      if (v.kind() == json::Kind::u64)
        out.available[k] = v.as_u64();
      else if (v.kind() == json::Kind::i64 && v.as_i64() >= 0)
        out.available[k] = static_cast<std::uint64_t>(v.as_i64());
      else
        return std::nullopt;
    }
  }
  if (const json::Value* u = value->find("used"); u && !u->is_null()) {
    if (!u->is_object()) return std::nullopt;
    for (const auto& [k, v] : u->as_object()) {
      std::uint64_t n = 0;
      if (v.kind() == json::Kind::u64)
        n = v.as_u64();
      else if (v.kind() == json::Kind::i64 && v.as_i64() >= 0)
        n = static_cast<std::uint64_t>(v.as_i64());
      else if (v.is_array())
        n = v.as_array().size();
      out.used[k] = n;
    }
  }
  return out;
}

bool overlaps(const LifePeriod& a, const LifePeriod& b) { return a.first <= b.last && a.last >= b.first; }

}  // namespace

std::optional<std::int64_t> parse_entry_timestamp(std::string_view text) {
  if (auto t = base::parse_rfc3339(base::trim(text), base::Rfc3339::strict)) return t->seconds;
  if (text.size() < 10) return std::nullopt;
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) == 0x80) return std::nullopt;
  auto d = decisions::parse_ymd(text.substr(0, 10));
  if (!d) return std::nullopt;
  return utc_midnight(*d);
}

std::string kind_noun(std::string_view kind, std::uint64_t n) {
  const bool one = n == 1;
  if (kind == "photo") return one ? "photo" : "photos";
  if (kind == "video") return one ? "video" : "videos";
  if (kind == "voice_memo") return one ? "voice memo" : "voice memos";
  if (kind == "time_entry") return one ? "work-log entry" : "work-log entries";
  return spaced(kind);
}

std::pair<std::string, std::vector<models::PieceRow>> piece_back_rows(const LifeEntry& entry, index::Connection* db,
                                                                      CivilDate today) {
  const LifePeriod& p = entry.period;
  std::vector<models::PieceRow> rows;
  switch (p.kind) {
    case PeriodKind::life:
    case PeriodKind::era:
    case PeriodKind::decade:
    case PeriodKind::year:
    case PeriodKind::window:
    case PeriodKind::quarter: {
      const std::string title = p.kind == PeriodKind::life                                    ? "Decade by decade"
                                : (p.kind == PeriodKind::era || p.kind == PeriodKind::decade) ? "Year by year"
                                                                                              : "Month by month";
      for (const std::string& label : decisions::child_period_labels(p, today, first_capture_year(db))) {
        if (auto row = period_piece_row(db, label)) rows.push_back(std::move(*row));
      }
      return {title, rows};
    }
    case PeriodKind::month:
    case PeriodKind::week:
    case PeriodKind::range:
      if (db) {
        for (const auto& [date, counts] : daily_capture_counts(*db, p)) {
          if (auto row = day_piece_row(date, counts.first, counts.second)) rows.push_back(std::move(*row));
        }
      }
      return {"Day by day", rows};
    case PeriodKind::day:
      break;
  }
  if (!db) return {"Hour by hour", rows};
  auto stmt = db->prepare_cached(
      "SELECT strftime('%H', captured_at, 'unixepoch', 'localtime') h, item_type, COALESCE(NULLIF(location_name, ''), "
      "NULLIF(locality, ''), ''), COALESCE(caption, ''), COALESCE(time_text, '') FROM registry_items WHERE "
      "date(captured_at, 'unixepoch', 'localtime') = ?1 AND captured_at >= ?2 AND captured_at < ?3 ORDER BY "
      "captured_at");
  const std::int64_t midnight = utc_midnight(p.first);
  if (!stmt || !stmt->bind(1, decisions::format_ymd(p.first)) || !stmt->bind(2, midnight - 86400) ||
      !stmt->bind(3, midnight + 172800)) {
    return {"Hour by hour", rows};
  }
  std::map<std::string, services::HourAggregate> buckets;
  std::uint64_t work = 0;
  while (true) {
    auto more = stmt->step();
    if (!more || !*more) break;
    index::RowReader r(*stmt);
    std::string hour = r.text(0), kind = r.text(1), place = r.text(2), caption = r.text(3);
    r.text(4);
    if (r.failed()) continue;
    if (kind == "time_entry") {
      ++work;
      continue;
    }
    services::HourAggregate& b = buckets[hour];
    if (kind == "photo" || kind == "video")
      ++b.photos;
    else if (kind == "voice_memo")
      ++b.memos;
    if (b.place.empty() && !place.empty()) b.place = place;
    if (b.note.empty() && !caption.empty()) b.note = one_line_excerpt(caption);
  }
  // Work entries are told once for the day, below the hours.
  services::format_hour_lines(std::move(buckets), rows);
  if (work > 0) rows.push_back({"Work log", fmt::format("{} entr{}", work, work == 1 ? "y" : "ies"), std::nullopt});
  return {"Hour by hour", rows};
}

std::optional<models::PiecesBackView> build_piece_back(const fs::path& vault_dir, const fs::path& notes_dir,
                                                       index::Connection* db, std::string_view label, CivilDate today) {
  const fs::path life_dir = notes_dir / "life";
  const std::vector<LifeEvent> events = list_life_events(life_dir);
  const std::vector<LifeEra> eras = read_life_eras(life_dir, today);
  auto entry = load_life_entry(life_dir, label, events, eras);
  if (!entry) return std::nullopt;
  const LifePeriod& period = entry->period;
  const CaptureWindow window = capture_window(period);
  const std::optional<std::int64_t> written = written_time(entry->frontmatter);

  models::PiecesBackView back;
  back.slug = period.label;
  std::optional<BasedOn> based;
  if (entry->path) {
    fs::path sidecar = *entry->path;
    sidecar.replace_extension();
    based = read_based_on(sidecar.string() + ".based-on.json");
  }
  back.based_on = based.has_value();
  back.written_at = frontmatter_string(entry->frontmatter, "entry_written_at");
  if (!back.written_at) back.written_at = frontmatter_string(entry->frontmatter, "written_at");
  if (!back.written_at && based) back.written_at = based->written_at;

  if (db) {
    auto stmt = db->prepare_cached(
        "SELECT item_type, COUNT(*), SUM(CASE WHEN file_mtime > ?3 THEN 1 ELSE 0 END) FROM registry_items WHERE "
        "captured_at >= ?1 AND captured_at < ?2 AND date(captured_at, 'unixepoch', 'localtime') BETWEEN ?4 AND ?5 "
        "GROUP BY item_type ORDER BY COUNT(*) DESC");
    if (stmt && stmt->bind(1, window.lower) && stmt->bind(2, window.upper) &&
        stmt->bind(3, written.value_or(std::numeric_limits<std::int64_t>::max())) && stmt->bind(4, window.first) &&
        stmt->bind(5, window.last)) {
      while (true) {
        auto more = stmt->step();
        if (!more || !*more) break;
        index::RowReader r(*stmt);
        const std::string kind = r.text(0);
        const std::int64_t count = r.integer(1);
        const auto changed = r.optional_integer(2);
        if (r.failed()) continue;
        const std::uint64_t n = static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0));
        std::optional<std::uint64_t> used;
        if (!based) {
          if (changed && written && *changed > 0) {
            back.since.push_back({fmt::format("{} {} added or changed (a new description or face tag counts too)",
                                              *changed, kind_noun(kind, static_cast<std::uint64_t>(*changed))),
                                  std::nullopt});
          }
        } else {
          if (auto u = based->used.find(kind); u != based->used.end()) used = u->second;
          auto a = based->available.find(kind);
          if (written && a != based->available.end() && n > a->second) {
            back.since.push_back(
                {fmt::format("{} new {}", n - a->second, kind_noun(kind, n - a->second)), std::nullopt});
          }
        }
        back.trails.push_back({kind, kind_label(kind), n, used});
      }
    }
  }

  auto config = config::load_config();
  const models::AppConfig cfg = config ? *config : models::default_app_config();
  std::error_code ec;
  const bool health = fs::exists(notes_dir / "parsed-time-logs" / "breadcrumb-apple-health-iphone" / "data.json", ec);
  const std::vector<std::string> connected = connected_breadcrumb_kinds(cfg, health);
  for (const char* kind : {"apple_health", "transactions", "whatsapp", "telegram", "git"}) {
    if (std::find(connected.begin(), connected.end(), kind) == connected.end())
      back.not_connected.push_back(source_display_name(kind));
  }

  std::vector<std::pair<std::int64_t, std::string>> answers;
  const std::int64_t piece_days = decisions::period_day_count(period);
  vault::walk_question_cards(vault_dir / "Registry", {}, [&](const fs::path&, const std::string& text) {
    const YamlMap fm = frontmatter_or_empty(text).frontmatter;
    auto about = frontmatter_string(fm, "period");
    auto p = about ? decisions::parse_life_period(*about) : std::nullopt;
    if (!p || !overlaps(*p, period)) return true;
    if (decisions::period_day_count(*p) > std::max<std::int64_t>(piece_days, 31)) return true;
    const std::string status = decisions::question_card_status(text).value_or("");
    if (status == "dismissed") return true;
    const std::string question = frontmatter_string(fm, "question").value_or("");
    if (status == "answered") {
      if (auto at = frontmatter_string(fm, "answered_at")) {
        if (auto t = parse_entry_timestamp(*at)) answers.emplace_back(*t, question);
      }
    }
    back.questions.push_back({frontmatter_string(fm, "slug").value_or(""), question, status});
    return true;
  });
  std::stable_partition(back.questions.begin(), back.questions.end(),
                        [](const models::QuestionLine& q) { return q.status == "open"; });

  if (written) {
    for (const auto& [at, question] : answers) {
      if (at > *written) back.since.push_back({"An answer: " + one_line_excerpt(question), std::nullopt});
    }
    std::vector<fs::path> clue_files;
    for (const fs::path& e : folder_entries(life_dir / "clues")) {
      if (fs::is_directory(e, ec)) {
        for (const fs::path& f : folder_entries(e)) clue_files.push_back(f);
      } else {
        clue_files.push_back(e);
      }
    }
    for (const fs::path& file : clue_files) {
      auto text = read_text_file(file);
      if (!text) continue;
      FrontmatterAndBody clue = frontmatter_or_empty(*text);
      auto about = frontmatter_string(clue.frontmatter, "about");
      auto p = about ? decisions::parse_life_period(*about) : std::nullopt;
      if (!p || !overlaps(*p, period)) continue;
      auto added = frontmatter_string(clue.frontmatter, "added_at");
      auto t = added ? parse_entry_timestamp(*added) : std::nullopt;
      if (!t || *t <= *written) continue;
      back.since.push_back(
          {"Something you added: " + one_line_excerpt(base::utf8_prefix(base::trim(clue.body), 80)), std::nullopt});
    }
    for (const std::string& child_label : child_period_labels(period, today, first_capture_year(db), events, eras)) {
      auto child = load_life_entry(life_dir, child_label, events, eras);
      if (!child) continue;
      auto t = written_time(child->frontmatter);
      if (!t || *t <= *written) continue;
      const std::string title = child->title.value_or(period_title(child->period));
      back.since.push_back({title + " was written again", title});
    }
  }

  auto [rows_title, rows] = piece_back_rows(*entry, db, today);
  back.rows_title = std::move(rows_title);
  back.rows = std::move(rows);
  for (auto& [h, t] : split_entry_sections(entry->body).sections) back.working.push_back({std::move(h), std::move(t)});
  return back;
}

}  // namespace qm::life
