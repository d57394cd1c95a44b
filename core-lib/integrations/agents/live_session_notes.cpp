#include "core-lib/integrations/agents/live_session_notes.h"

#include <cctype>
#include <ctime>

#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/sweeper.h"
#include "base/log.h"

namespace qm::agents {

std::mutex& live_session_note_lock() {
  static std::mutex lock;
  return lock;
}

Result<void> type_note_into_session(std::string_view session, std::string_view note, std::string_view prefix) {
  std::lock_guard lock(live_session_note_lock());
  auto sent = send_text(session, std::string(prefix) + std::string(note));
  if (!sent) return sent;
  note_typed_into_session(session, static_cast<std::int64_t>(std::time(nullptr)));
  log::info(kNoteDeliveryLog, "Delivered the person's note into live session {} ({})", session, "typed into");
  return {};
}

namespace {

std::optional<std::string> newest_round_session(const std::vector<std::string>& names, std::string_view cadence,
                                                const std::optional<std::string>& period,
                                                const std::optional<std::string>& map) {
  // Session names carry "map-scan" as "growth-round"; the asked cadence is
  // read the same way, in any letter case and with '_' for '-'.
  std::string wanted(cadence);
  for (char& c : wanted) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (wanted == "map-scan") wanted = "growth-round";
  std::optional<std::string> newest;
  for (const std::string& n : names) {
    auto parsed = parse_round_session_name(n);
    if (!parsed || parsed->cadence != wanted || parsed->slug != map) continue;
    // A round started without a period is the round of every period.
    if (parsed->period && period && *parsed->period != *period) continue;
    // tmux lists by name, so the first match is the oldest: often a round
    // that is finishing. The newest is the one that takes notes.
    if (!newest || compare_session_names(n, *newest) == NameOrder::newer) newest = n;
  }
  return newest;
}

}  // namespace

std::optional<std::string> find_live_round_session(std::string_view cadence, const std::optional<std::string>& period,
                                                   const std::optional<std::string>& map) {
  auto names = list_round_sessions();
  if (!names) return std::nullopt;
  return newest_round_session(*names, cadence, period, map);
}

LiveRoundLook look_for_live_round_session(std::string_view cadence, const std::optional<std::string>& period,
                                          const std::optional<std::string>& map) {
  LiveRoundLook look;
  auto program = tmux_binary();
  std::optional<ReadyTmuxClient> started;
  if (program) started = ReadyTmuxClient::start(*program, true);
  if (!started) {
    look.live = find_live_round_session(cadence, period, map);
    return look;
  }
  look.client = std::make_shared<ReadyTmuxClient>(std::move(*started));
  // As list_tmux_sessions reads its run: a failed one lists nothing.
  auto listed = look.client->listing();
  std::vector<std::string> names;
  if (listed && listed->status.success())
    names = sessions_of_vault(own_session_names(listed->out), current_vault_tag());
  else
    look.client.reset();
  look.live = newest_round_session(names, cadence, period, map);
  return look;
}

}  // namespace qm::agents
