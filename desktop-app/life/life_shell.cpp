#include "desktop-app/life/life_shell.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "decisions/card_answer_pieces.h"
#include "decisions/language.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/screen_operations.h"

namespace qm::desktop {

namespace {

constexpr std::size_t kInPlayRows = 5;

// The last non-empty part of a path split at "/" and "\"; the whole path
// when it has none.
std::string last_path_part(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
  const auto sep = rest.find_last_of("/\\");
  const std::string_view part = sep == std::string_view::npos ? rest : rest.substr(sep + 1);
  return part.empty() ? std::string(path) : std::string(part);
}

std::string whole_percent(double percent) { return std::to_string(static_cast<long long>(std::llround(percent))) + "%"; }

// Toward zero, held at the 64-bit limits; not-a-number is 0.
long long whole_seconds(double secs) {
  if (std::isnan(secs)) return 0;
  if (secs >= 9.2233720368547758e18) return std::numeric_limits<long long>::max();
  if (secs <= -9.2233720368547758e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(secs);
}

}  // namespace

json::Value life_shell_model(std::string_view product, const decisions::TextLocale& locale) {
  json::Value out = json::Value::object();
  out["app_name"] = json::Value(product);
  json::Value items = json::Value::array();
  for (const auto& item : decisions::shell_nav_items()) {
    json::Value entry = json::Value::object();
    entry["target"] = json::Value(item.target);
    entry["title"] = json::Value(item.title);
    items.push_back(std::move(entry));
  }
  out["items"] = std::move(items);
  out["default"] = json::Value(decisions::default_nav_target());
  out["behind"] = json::Value();
  out["foot"] = json::Value::array();
  out["off_rail"] = json::Value::array();
  out["what_it_reads"] = json::Value(app_label_of("what_it_reads", locale));
  return out;
}

json::Value life_shell_words(const decisions::TextLocale& locale) {
  json::Value out = json::Value::object();
  out["account_title"] = json::Value(decisions::lookup_ui_word("shell", "account_title", locale).value_or("Your account"));
  for (std::string_view key : {"what_it_reads", "what_it_reads_body", "what_it_reads_open", "story_talk_placeholder",
                               "story_talk_sent", "piece_talk_placeholder", "piece_talk_sent"}) {
    out[key] = json::Value(app_label_of(key, locale));
  }
  return out;
}

std::string in_play_words(const ProgressEntry& entry, const decisions::TextLocale& locale) {
  auto word = [&](std::string_view key, const std::vector<decisions::Placeholder>& placeholders = {}) {
    return decisions::locale_text("app", key, placeholders, locale);
  };
  const std::string status = entry.status.value_or("");
  if (status == "done") return word("life_stage_done");
  if (status == "failed") return word("life_stage_failed");
  if (!entry.detail) return decisions::capitalize_first(status);
  const std::string& detail = *entry.detail;
  if (detail == "picked_up") return word("life_stage_queued");
  if (detail == "completed") return word("life_stage_done");
  if (detail == "loading_model") return word("life_stage_loading_model");
  if (detail == "converting_audio") return word("life_stage_converting_audio");
  if (detail == "transcription_started") return word("life_stage_transcribing");
  if (detail.starts_with("segment_")) {
    return entry.progress_percent
               ? word("life_stage_transcribing_percent", {{"percent", whole_percent(*entry.progress_percent)}})
               : word("life_stage_transcribing");
  }
  return decisions::capitalize_first(status);
}

json::Value in_play_panel(std::vector<ProgressEntry> entries, std::chrono::steady_clock::time_point now,
                          const decisions::TextLocale& locale) {
  std::erase_if(entries, [&](const ProgressEntry& e) {
    const auto age = now - e.received_at;
    const auto secs = age.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(age).count();
    return !decisions::is_live_progress({e.status.value_or(""), static_cast<std::uint64_t>(secs)});
  });
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ProgressEntry& a, const ProgressEntry& b) { return a.received_at > b.received_at; });
  json::Value rows = json::Value::array();
  for (std::size_t i = 0; i < entries.size() && i < kInPlayRows; ++i) {
    const ProgressEntry& e = entries[i];
    json::Value row = json::Value::object();
    row["name"] = json::Value(last_path_part(e.file_path));
    row["item_type"] = json::Value(e.item_type.value_or(""));
    row["stage"] = json::Value(in_play_words(e, locale));
    row["percent"] = e.progress_percent ? json::Value(whole_percent(*e.progress_percent)) : json::Value();
    row["seconds"] = e.transcribed_secs
                         ? json::Value("\u00b7 " + std::to_string(whole_seconds(*e.transcribed_secs)) + "s")
                         : json::Value();
    rows.push_back(std::move(row));
  }
  json::Value out = json::Value::object();
  out["count"] = json::Value(static_cast<std::uint64_t>(entries.size()));
  out["rows"] = std::move(rows);
  out["more"] = entries.size() > kInPlayRows
                    ? json::Value(decisions::locale_text("app", "life_in_play_more",
                                                         {{"count", std::to_string(entries.size() - kInPlayRows)}}, locale))
                    : json::Value();
  return out;
}

json::Value in_play_now() {
  std::vector<ProgressEntry> entries;
  {
    auto held = lock_progress_table();
    if (!held.damaged()) {
      for (const auto& [path, entry] : *held) entries.push_back(entry);
    }
  }
  return in_play_panel(std::move(entries), std::chrono::steady_clock::now(), load_ui_words(std::nullopt));
}

}  // namespace qm::desktop
