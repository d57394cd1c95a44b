#include "core-lib/services/setup/work_streams_pass.h"

#include <algorithm>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "core-lib/services/setup/help_list_file.h"
#include "core-lib/services/setup/setup_record.h"
#include "core-lib/services/areas/workstreams.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/vault_repo/note_files.h"
#include "core-lib/services/areas/stream_rounds.h"
#include "base/civil_days.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/vault/note_rewrites.h"
#include "decisions/card_fields.h"
#include "decisions/card_file.h"
#include "decisions/card_frontmatter.h"
#include "decisions/maps/text_steps.h"
#include "decisions/workstream_cards.h"

namespace qm::services {

namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace {

constexpr std::string_view kWorkStreamsPassLog = "quillmoor::services::hy_streams";

std::string utc_stamp(chr::sys_seconds t) { return base::utc_seconds_text(t.time_since_epoch().count()); }

std::string minute_stamp(const LocalTime& t) {
  return base::civil_time_text(base::civil_time(t.days, t.seconds), base::kCompactMinuteLayout);
}

LocalTime local_of(std::int64_t utc_seconds) {
  const base::LocalReading local = base::local_reading_or_zero(utc_seconds);
  return {local.days(), local.seconds_of_day()};
}

std::string text_of(const std::optional<std::string>& value) { return value.value_or(""); }

bool streams_ticked(const fs::path& vault) {
  const auto list = read_help_list(vault);
  if (!list || list->list != decisions::HelpListKind::business) return false;
  return std::any_of(list->items.begin(), list->items.end(), [](const decisions::HelpItem& i) {
    return i.ticked && i.key == decisions::kStreamsMakingWorkstream;
  });
}

const VaultCard* latest_keep_working_card(const std::vector<VaultCard>& cards, std::string_view stream) {
  const VaultCard* latest = nullptr;
  std::string latest_key;
  for (const VaultCard& c : cards) {
    if (!decisions::is_keep_working_slug(c.name, stream)) continue;
    std::string key = text_of(decisions::read_card_fields(c.text).asked_at) + "|" + c.name;
    // The last after a stable ascending sort: a later equal key wins.
    if (!latest || key >= latest_key) {
      latest = &c;
      latest_key = std::move(key);
    }
  }
  return latest;
}

}  // namespace

CardAnswerState card_answer_state(const VaultCard* card, const LocalTime& now,
                                  const std::function<LocalTime(std::int64_t)>& to_local) {
  using Kind = CardAnswerState::Kind;
  if (!card) return {Kind::none};
  const decisions::CardFields fields = decisions::read_card_fields(card->text);
  const std::string status = text_of(fields.status);
  if (status == "open") return {Kind::open};
  if (status != "answered") return {Kind::other};
  // The view must not outlive the field's text.
  const std::string answered_by = text_of(fields.answered_by);
  const std::string_view by = base::trim(answered_by);
  if ((!by.empty() && by != "user") || !text_of(fields.off_reasons).empty() ||
      text_of(fields.answer).starts_with("Something's off")) {
    return {Kind::other};
  }
  CardAnswerState state{Kind::answered, std::numeric_limits<std::int64_t>::max() / 2, false};
  if (auto at = base::parse_rfc3339(text_of(fields.answered_at))) {
    const LocalTime answered = to_local ? to_local(at->seconds) : local_of(at->seconds);
    state.minutes_since_answer = ((now.days - answered.days) * 86400 + (now.seconds - answered.seconds)) / 60;
  }
  state.picked_up = !text_of(fields.picked_up_at).empty();
  return state;
}

void mark_card_taken(const VaultCard& card, chr::sys_seconds now) {
  const std::string stamp = decisions::yaml_quote(utc_stamp(now));
  // Through the cards' one writer, under the card's lock: the mark is made
  // on the card as it is at the write (an edit made since the pass read it is
  // kept, not a reason to leave the card unmarked and start its round twice),
  // never in place and never through a link.
  auto written = decisions::update_card_file(
      card.path, [&](std::optional<std::string_view> now_text) -> Result<std::optional<std::string>> {
        if (!now_text) return std::nullopt;
        return decisions::set_frontmatter_fields(*now_text, {{"picked_up_at", stamp}});
      });
  if (!written) {
    log::warn(kWorkStreamsPassLog, "Work streams: could not mark {} taken: {}", card.name, written.error().display());
  }
}

std::vector<std::string> work_streams_pass(const fs::path& vault, base::Edition edition,
                                           const std::optional<fs::path>& questions_folder, const LocalTime& now,
                                           const WorkStreamsPassHooks& hooks) {
  using Kind = CardAnswerState::Kind;
  std::vector<std::string> start;
  if (!browser_handover_accepted(vault) || edition != base::Edition::Hearthly || !streams_ticked(vault)) return start;

  const std::vector<VaultCard> cards = read_vault_question_cards(vault);
  const auto streams = work_streams_section(vault, edition);
  const std::string maker(decisions::kStreamsMakingWorkstream);
  auto live_round = [&](std::string_view name) { return hooks.live_round && hooks.live_round(name); };
  const chr::sys_seconds utc = hooks.utc_now();
  const bool setup_live = live_round(maker);
  const VaultCard* streams_card = nullptr;
  for (const VaultCard& c : cards) {
    if (c.name == decisions::kWorkStreamsCardSlug) {
      streams_card = &c;
      break;
    }
  }
  if (workstream_has_charter(vault, edition, maker)) {
    const CardAnswerState s = card_answer_state(streams_card, now, hooks.to_local);
    if (!setup_live && s.kind == Kind::answered && !s.picked_up && s.minutes_since_answer >= 2 && streams.empty()) {
      mark_card_taken(*streams_card, utc);
      start.push_back(maker);
      return start;
    }
  }

  for (const auto& stream : streams) {
    const VaultCard* latest = latest_keep_working_card(cards, stream.name);
    const auto open_cards = std::count_if(cards.begin(), cards.end(), [&](const VaultCard& c) {
      const decisions::CardFields card = decisions::read_card_fields(c.text);
      return card.status == "open" && text_of(card.workstream) == stream.name;
    });
    const std::string next_steps =
        qm::vault::read_note_text(workstream_dir(vault, edition, stream.name) / "next-steps.md").value_or("");
    if (live_round(stream.name)) continue;
    const CardAnswerState state = card_answer_state(latest, now, hooks.to_local);
    if (state.kind == Kind::answered) {
      if (!state.picked_up) {
        if (state.minutes_since_answer >= 2) {
          mark_card_taken(*latest, utc);
          start.push_back(stream.name);
        }
        continue;
      }
      if (state.minutes_since_answer < 10) continue;
    }
    if (setup_live || open_cards != 0 || decisions::workstream_is_paused(next_steps) || !questions_folder) continue;
    const std::string stamp = minute_stamp(now);
    const std::string name = decisions::keep_working_slug(stream.name, stamp);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(*questions_folder / (name + ".md"), ec))) continue;
    // The next step is the first open item of the checklist; the file's
    // first line is its front matter's "---", never a step.
    std::optional<std::string> step;
    if (auto open = decisions::maps::open_checklist_items(next_steps); !open.empty()) step = std::move(open.front());
    const std::string text = decisions::keep_working_card(stream.name, stream.title, step, utc_stamp(utc), stamp);
    if (auto written = vault_repo::write_note_file(*questions_folder, name, text); written) {
      log::info(kWorkStreamsPassLog, "Work streams: `{}` has its Keep working card", stream.name);
    } else {
      log::warn(kWorkStreamsPassLog, "Work streams: `{}`'s card: {}", stream.name, written.error().message());
    }
  }
  return start;
}

}  // namespace qm::services
