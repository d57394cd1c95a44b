#include "core-lib/integrations/agents/rounds_progress_report.h"

#include <cstdint>

#include <fmt/format.h>

#include "core-lib/integrations/agents/round_progress.h"
#include "core-lib/integrations/agents/round_session_entries.h"
#include "core-lib/integrations/agents/transcripts.h"
#include "base/rfc3339.h"

namespace qm::agents {

namespace {

std::optional<std::int64_t> seconds_at(const json::Value& entry, std::string_view key) {
  const json::Value* v = entry.is_object() ? entry.find(key) : nullptr;
  if (!v) return std::nullopt;
  if (v->kind() == json::Kind::i64) return v->as_i64();
  if (v->kind() == json::Kind::u64 && v->as_u64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->as_u64());
  return std::nullopt;
}

}  // namespace

std::string round_times_line(std::optional<std::int64_t> spawned_at, std::optional<std::int64_t> moved_at) {
  if (spawned_at && moved_at)
    return fmt::format("Started {} \u00b7 last moved {}", base::format_local_timestamp(*spawned_at),
                       base::format_local_timestamp(*moved_at));
  if (spawned_at) return "Started " + base::format_local_timestamp(*spawned_at);
  if (moved_at) return "Last moved " + base::format_local_timestamp(*moved_at);
  return {};
}

std::string transcript_message_line(const decisions::maps::Message& message) {
  return message.kind == "tool" ? "\u203a " + message.text : message.text;
}

std::string rounds_progress_text(const std::vector<RoundProgress>& rounds) {
  std::string out = "Progress\n";
  if (rounds.empty()) return out + "Nothing is running.\n";
  for (const RoundProgress& round : rounds) {
    out += "\n" + round.session + "\n";
    if (const std::string times = round_times_line(round.spawned_at, round.moved_at); !times.empty())
      out += times + "\n";
    if (round.now) out += "Now: " + *round.now + "\n";
    if (!round.transcript) {
      out += "No transcript found\n";
      continue;
    }
    if (round.recent.empty()) continue;
    out += "Last messages:\n";
    for (const auto& message : round.recent) out += "  " + transcript_message_line(message) + "\n";
  }
  return out;
}

std::vector<RoundProgress> round_progress_now(SessionHost& host) {
  std::vector<RoundProgress> out;
  auto listed = host.list_round_sessions();
  if (!listed) return out;
  const std::vector<json::Value> parsed = round_session_entries(*listed);
  const std::vector<json::Value> live = session_progress_entries(*listed, host);
  for (std::size_t i = 0; i < listed->size(); ++i) {
    RoundProgress round;
    round.session = (*listed)[i];
    if (i < parsed.size()) round.spawned_at = seconds_at(parsed[i], "spawned_at");
    if (i < live.size()) {
      round.moved_at = seconds_at(live[i], "moved_at");
      if (const json::Value* now = live[i].find("now"); now && now->is_string()) round.now = now->as_string();
    }
    const RecentTranscript recent = recent_transcript(round.session);
    round.transcript = recent.known;
    round.recent = recent.recent;
    out.push_back(std::move(round));
  }
  return out;
}

}  // namespace qm::agents
