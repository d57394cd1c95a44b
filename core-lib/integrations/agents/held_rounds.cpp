#include "core-lib/integrations/agents/held_rounds.h"

#include "core-lib/integrations/agents/persisted_list.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/optional_words.h"
#include "base/rfc3339.h"

namespace qm::agents {
namespace {

constexpr std::string_view kHeldRoundsLog = "quillmoor::integrations::claude::held";

PersistedList<HeldRound>& holds() {
  static PersistedList<HeldRound> list([] { return held_rounds_path(); });
  return list;
}

std::string captions_line(std::uint32_t left, std::uint32_t total) {
  return fmt::format("{} of {} photos not described yet", left, total);
}

}  // namespace

std::filesystem::path held_rounds_path() { return base::vault_cache_dir() / "held-rounds.json"; }

std::int64_t retry_delay(std::uint32_t attempts) {
  switch (attempts) {
    case 0:
    case 1:
      return 60;
    case 2:
      return 300;
    case 3:
      return 900;
    default:
      return 3600;
  }
}

bool matches_round(const HeldRound& h, std::string_view cadence, const std::optional<std::string>& period,
                   const std::optional<std::string>& map) {
  return canonical_cadence(h.cadence) == canonical_cadence(cadence) && h.period == period && h.map == map;
}

void hold_round(std::string_view cadence, std::string_view period, CaptionProgress p) {
  holds().with([&](std::vector<HeldRound>& list, auto save) {
    const std::optional<std::string> per{std::string(period)};
    std::erase_if(list, [&](const HeldRound& h) { return matches_round(h, cadence, per, std::nullopt); });
    HeldRound h;
    h.cadence = cadence;
    h.period = per;
    h.reason = "captions";
    h.line = captions_line(p.left, p.total);
    h.since = local_rfc3339(std::time(nullptr));
    h.next_try = p.now;
    h.left = p.left;
    h.total = p.total;
    h.moved_at = p.now;
    list.push_back(std::move(h));
    save();
    return 0;
  });
}

void release_held_round(std::string_view cadence, std::string_view period) {
  holds().with([&](std::vector<HeldRound>& list, auto save) {
    const std::optional<std::string> per{std::string(period)};
    if (std::erase_if(list, [&](const HeldRound& h) { return matches_round(h, cadence, per, std::nullopt); }) > 0)
      save();
    return 0;
  });
}

CaptionsHoldVerdict check_captions_hold(std::string_view cadence, std::string_view period, CaptionProgress p) {
  return holds().with([&](std::vector<HeldRound>& list, auto save) {
    const std::optional<std::string> per{std::string(period)};
    auto it = std::find_if(list.begin(), list.end(), [&](const HeldRound& h) {
      return h.reason == "captions" && matches_round(h, cadence, per, std::nullopt);
    });
    if (it == list.end()) return CaptionsHoldVerdict::not_held;
    auto since = base::parse_rfc3339(it->since);
    const std::int64_t since_s = since ? since->seconds : p.now;
    const std::int64_t moved_s = it->moved_at.value_or(since_s);
    if (p.left == 0) {
      list.erase(it);
      save();
      return CaptionsHoldVerdict::all_described;
    }
    const bool progressed = it->left && p.left < *it->left;
    if (p.now - since_s > 1799 || (p.now - moved_s >= 600 && !progressed)) {
      list.erase(it);
      save();
      return CaptionsHoldVerdict::gave_up;
    }
    if (!(it->left == p.left && it->total == p.total)) {
      it->left = p.left;
      it->total = p.total;
      it->line = captions_line(p.left, p.total);
      if (progressed) it->moved_at = p.now;
      save();
    }
    return progressed ? CaptionsHoldVerdict::progressing : CaptionsHoldVerdict::still_held;
  });
}

bool hold_round_for_session(std::string_view session, std::string_view reason, std::string_view line,
                            std::int64_t now) {
  auto parsed = parse_round_session_name(session);
  if (!parsed) return false;
  return holds().with([&](std::vector<HeldRound>& list, auto save) {
    auto it = std::find_if(list.begin(), list.end(), [&](const HeldRound& h) {
      return matches_round(h, parsed->cadence, parsed->period, parsed->slug);
    });
    if (it != list.end()) {
      it->line = line;
      it->reason = reason;
      it->next_try = now + retry_delay(it->attempts);
    } else {
      HeldRound h;
      h.cadence = parsed->cadence;
      h.period = parsed->period;
      h.map = parsed->slug;
      h.reason = reason;
      h.line = line;
      h.since = local_rfc3339(std::time(nullptr));
      h.next_try = now + 60;
      list.push_back(std::move(h));
    }
    save();
    return true;
  });
}

void clear_hold_for_session(std::string_view session) {
  auto parsed = parse_round_session_name(session);
  if (!parsed) return;
  holds().with([&](std::vector<HeldRound>& list, auto save) {
    if (std::erase_if(list, [&](const HeldRound& h) {
          return matches_round(h, parsed->cadence, parsed->period, parsed->slug);
        }) > 0) {
      log::info(kHeldRoundsLog, "held round {} is running again: hold cleared", session);
      save();
    }
    return 0;
  });
}

std::vector<HeldRound> due_held_rounds(std::int64_t now) {
  return holds().with([&](std::vector<HeldRound>& list, auto save) {
    bool changed = false;
    std::erase_if(list, [&](const HeldRound& h) {
      if (h.reason == "captions" || h.reason == "signed_out" || h.attempts < 4) return false;
      log::warn(kHeldRoundsLog, "held round {} ({}) gave up after {} tries",
                base::words_with(h.cadence, {{"", h.period}, {"map", h.map}}), h.reason, h.attempts);
      changed = true;
      return true;
    });
    std::vector<HeldRound> due;
    for (HeldRound& h : list) {
      if (h.reason == "captions" || h.next_try > now) continue;
      h.attempts += 1;
      h.next_try = now + retry_delay(h.attempts);
      due.push_back(h);
      changed = true;
    }
    if (changed) save();
    return due;
  });
}

std::vector<HeldRound> held_rounds_snapshot() { return holds().snapshot(); }
void reload_held_rounds() { holds().reload(); }

}  // namespace qm::agents
