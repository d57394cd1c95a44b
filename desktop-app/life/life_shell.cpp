#include "desktop-app/life/life_shell.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "codec/codec.h"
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

std::string whole_percent(double percent) {
  return std::to_string(static_cast<long long>(std::llround(percent))) + "%";
}

// Toward zero, held at the 64-bit limits; not-a-number is 0.
long long whole_seconds(double secs) {
  if (std::isnan(secs)) return 0;
  if (secs >= 9.2233720368547758e18) return std::numeric_limits<long long>::max();
  if (secs <= -9.2233720368547758e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(secs);
}

}  // namespace

LifeShellReply life_shell_reply(std::string_view product, const decisions::TextLocale& locale) {
  LifeShellReply out{.app_name = std::string(product),
                     .default_ = std::string(decisions::default_nav_target()),
                     .what_it_reads = app_label_of("what_it_reads", locale)};
  for (const auto& item : decisions::shell_nav_items()) {
    out.items.push_back({.target = std::string(item.target), .title = std::string(item.title)});
  }
  return out;
}

LifeShellWords life_shell_words_reply(const decisions::TextLocale& locale) {
  return {.account_title = decisions::lookup_ui_word("shell", "account_title", locale).value_or("Your account"),
          .piece_talk_placeholder = app_label_of("piece_talk_placeholder", locale),
          .piece_talk_sent = app_label_of("piece_talk_sent", locale),
          .story_talk_placeholder = app_label_of("story_talk_placeholder", locale),
          .story_talk_sent = app_label_of("story_talk_sent", locale),
          .what_it_reads = app_label_of("what_it_reads", locale),
          .what_it_reads_body = app_label_of("what_it_reads_body", locale),
          .what_it_reads_open = app_label_of("what_it_reads_open", locale)};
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

InPlayReply in_play_reply(std::vector<ProgressEntry> entries, std::chrono::steady_clock::time_point now,
                          const decisions::TextLocale& locale) {
  std::erase_if(entries, [&](const ProgressEntry& e) {
    const auto age = now - e.received_at;
    const auto secs = age.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(age).count();
    return !decisions::is_live_progress({e.status.value_or(""), static_cast<std::uint64_t>(secs)});
  });
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ProgressEntry& a, const ProgressEntry& b) { return a.received_at > b.received_at; });
  InPlayReply out{.count = static_cast<std::uint64_t>(entries.size())};
  for (std::size_t i = 0; i < entries.size() && i < kInPlayRows; ++i) {
    const ProgressEntry& e = entries[i];
    InPlayRow row{
        .item_type = e.item_type.value_or(""), .name = last_path_part(e.file_path), .stage = in_play_words(e, locale)};
    if (e.progress_percent) row.percent = whole_percent(*e.progress_percent);
    if (e.transcribed_secs) row.seconds = "\u00b7 " + std::to_string(whole_seconds(*e.transcribed_secs)) + "s";
    out.rows.push_back(std::move(row));
  }
  if (entries.size() > kInPlayRows) {
    out.more = decisions::locale_text("app", "life_in_play_more",
                                      {{"count", std::to_string(entries.size() - kInPlayRows)}}, locale);
  }
  return out;
}

InPlayReply in_play_now() {
  std::vector<ProgressEntry> entries;
  {
    auto held = lock_progress_table();
    if (!held.damaged()) {
      for (const auto& [path, entry] : *held) entries.push_back(entry);
    }
  }
  return in_play_reply(std::move(entries), std::chrono::steady_clock::now(), load_ui_words(std::nullopt));
}

}  // namespace qm::desktop
