#include "core-lib/workers/questions/answer_recovery.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "base/bounded_read.h"
#include "base/log.h"
#include "base/optional_words.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/vault/question_cards.h"
#include "decisions/card_fields.h"
#include "decisions/card_frontmatter.h"
#include "decisions/permission_card.h"
#include "platform/files.h"
#include "platform/stamped_folder.h"

namespace qm::workers::questions {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kRecoveryAnswerAgeLimitSeconds = 7 * 24 * 60 * 60;
constexpr std::uint32_t kMaxAttempts = 2;
constexpr auto kReviveWindow = std::chrono::seconds(180);

std::uint32_t attempts_of(const std::optional<std::string>& text) {
  if (!text) return 0;
  const std::string_view t = base::trim(*text);
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  return ec == std::errc() && end == t.data() + t.size() ? n : 0;
}

struct Taken {
  fs::path card;
  std::string run;
  std::uint32_t attempt = 0;
};

}  // namespace

bool revive_window_passed(const ReviveTimes& last_revive, std::string_view cadence,
                          std::chrono::steady_clock::time_point now) {
  const auto it = last_revive.find(std::string(cadence));
  if (it == last_revive.end()) return true;
  return std::chrono::duration_cast<std::chrono::seconds>(now - it->second) >= kReviveWindow;
}

bool card_mentions_taken_by_run(const fs::path& card) {
  auto text = base::read_bounded(card, base::FileKind::note);
  return text && text->find("taken_by_run") != std::string::npos;
}

TakenMentions::TakenMentions(platform::StampedFolders* stamps) {
  if (stamps != nullptr) reader_ = stamps->add_reader(/*follow_links=*/false);
  if (reader_) {
    stamps_ = stamps;
  } else {
    own_ = std::make_unique<platform::StampedFolders>(platform::StampedFolders::Options{.suffix = ".md"});
    stamps_ = own_.get();
  }
}

TakenMentions::~TakenMentions() {
  if (reader_) stamps_->drop_reader(*reader_);
}

std::vector<fs::path> TakenMentions::cards(const fs::path& registry) {
  const auto look = [&](const fs::path& folder) {
    return reader_ ? stamps_->look(folder, *reader_) : stamps_->look(folder);
  };
  const auto forget = [&](const fs::path& folder) {
    if (reader_)
      stamps_->forget(folder, *reader_);
    else
      stamps_->forget(folder);
  };
  std::map<fs::path, std::set<std::string>, vault::PathBytesLess> now;
  for (const fs::path& folder : vault::question_card_folders(registry)) {
    std::set<std::string>& names = now[folder];
    if (auto kept = mentions_.find(folder); kept != mentions_.end()) names = std::move(kept->second);
    const platform::StampedFolders::Look seen = look(folder);
    if (!seen.opened) {
      names.clear();
      continue;
    }
    for (const platform::StampedFolders::Change& change : seen.changes) {
      if (change.stamp && card_mentions_taken_by_run(folder / change.name))
        names.insert(change.name);
      else
        names.erase(change.name);
    }
  }
  // A folder no longer one of the registry's is looked at afresh if it comes back.
  for (const auto& [folder, names] : mentions_)
    if (!now.contains(folder)) forget(folder);
  mentions_ = std::move(now);
  std::vector<fs::path> out;
  for (const auto& [folder, names] : mentions_)
    for (const std::string& name : names) out.push_back(folder / name);
  std::sort(out.begin(), out.end(), vault::PathBytesLess{});
  return out;
}

void recover_answers_taken_by_runs(const fs::path& registry, const EventSink& emit, ReviveTimes& last_revive,
                                   const RecoveryEffects& effects, TakenMentions& mentions) {
  const std::vector<fs::path> candidates = mentions.cards(registry);
  if (candidates.empty()) return;
  auto listed = effects.list_sessions();
  if (!listed) {
    log::debug(kWatcherLog, "answers taken by runs: sessions could not be listed ({}); not checked",
               listed.error().display());
    return;
  }
  const std::set<std::string> live(listed->begin(), listed->end());
  const auto now = effects.now();
  const std::int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const std::string stamp = decisions::yaml_quote(utc_seconds_text(now));

  std::vector<std::pair<RevivalRequest, std::vector<Taken>>> groups;
  for (const fs::path& card : candidates) {
    auto text = base::read_bounded(card, base::FileKind::note);
    if (!text) continue;
    const decisions::CardFields fields = decisions::read_card_fields(*text);
    const auto& run = fields.taken_by_run;
    if (!run || fields.run_ended_at || fields.recovery_gave_up_at) continue;
    if (fields.status != "answered" || !fields.answer) continue;
    if (!answered_by_the_person(card, *text)) continue;
    if (fields.taken_on != base::machine_name()) continue;
    const std::string asked_by = fields.asked_by.value_or("");
    if (!asked_by.starts_with("dreamer:") || asked_by.size() == 8) continue;
    const std::string cadence = asked_by.substr(8);
    auto answered = base::parse_rfc3339(fields.answered_at.value_or(""));
    if (!answered || now_s - answered->seconds > kRecoveryAnswerAgeLimitSeconds) continue;
    if (live.contains(*run)) continue;
    if (effects.session_done(*run)) {
      log::info(kWatcherLog, "Run {} completed; the answer in {} it took is finished", *run, card.string());
      (void)set_card_fields(card, {{"run_ended_at", stamp}});
      continue;
    }
    if (fields.round_permission) {
      const auto permission = apply_permission_card_answer(card);
      if (permission && permission->second != decisions::PermissionAnswer::allow) continue;
    }
    const std::uint32_t attempts = attempts_of(fields.recovery_attempts);
    if (attempts >= kMaxAttempts) {
      log::warn(kWatcherLog,
                "Run {} took the answer in {} and ended without completing; it has had {} new runs already, so it is "
                "not handed on again",
                *run, card.string(), kMaxAttempts);
      (void)set_card_fields(card, {{"recovery_gave_up_at", stamp}});
      continue;
    }
    RevivalRequest request{.cadence = cadence,
                           .period = fields.period,
                           .slug = card_round_slug(cadence, fields.studio, fields.workstream, fields.books)};
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == request; });
    if (group == groups.end()) group = groups.insert(groups.end(), {request, {}});
    group->second.push_back({card, *run, attempts + 1});
  }

  for (auto& [request, cards] : groups) {
    const auto steady = effects.steady_now();
    if (!revive_window_passed(last_revive, request.cadence, steady)) {
      log::info(kWatcherLog,
                "{} answer(s) for '{}' whose run died wait for the next check: a revive started under 180 s ago",
                cards.size(), request.cadence);
      continue;
    }
    const auto program = effects.find_agent();
    if (!program) {
      log::warn(kWatcherLog, "Answers for '{}' whose run died cannot be handed on: the engine's CLI was not found",
                request.cadence);
      continue;
    }
    last_revive[request.cadence] = steady;
    std::vector<fs::path> paths;
    for (const Taken& t : cards) {
      log::warn(kWatcherLog,
                "Run {} took the answer in {} and ended without completing (crash, quit, reboot or reaped); reviving "
                "{} with it (attempt {} of {})",
                t.run, t.card.string(), base::words_with("'" + request.cadence + "'", {{"for", request.slug}}),
                t.attempt, kMaxAttempts);
      (void)set_card_fields(t.card, {{"recovery_attempts", std::to_string(t.attempt)}});
      paths.push_back(t.card);
    }
    json::Value payload = json::Value::object();
    payload["cadence"] = request.cadence;
    payload["reason"] = "answer-recovery";
    if (emit) emit("dreamer-trigger-started", std::move(payload));
    effects.start_revive(*program, request, std::move(paths));
  }
}

}  // namespace qm::workers::questions
