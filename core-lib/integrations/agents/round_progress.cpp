#include "core-lib/integrations/agents/round_progress.h"

#include <fmt/format.h>

#include "codec/codec.h"
#include "core-lib/integrations/agents/harness.h"
#include "core-lib/integrations/agents/round_session_entries.h"
#include "core-lib/integrations/agents/sweeper.h"
#include "core-lib/integrations/agents/transcripts.h"
#include "base/text.h"

namespace qm::agents {

namespace {

constexpr std::size_t kMessageLimit = 300;

std::optional<std::string> text_at(const json::Value& object, std::string_view key) {
  const json::Value* v = object.is_object() ? object.find(key) : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

const json::Value* item_at(const json::Value& rounds, std::string_view list, std::size_t i) {
  const json::Value* items = rounds.find(list);
  if (!items || !items->is_array() || i >= items->as_array().size()) return nullptr;
  return &items->as_array()[i];
}

}  // namespace

json::Value session_progress_entry(const std::string& name, const std::optional<std::string>& screen) {
  json::Value entry = json::Value::object();
  entry["session"] = name;
  std::optional<std::string> now;
  if (screen) now = agent_harness_impl().activity_line(*screen);
  entry["now"] = now ? json::Value(*now) : json::Value();
  const RecentTranscript recent = recent_transcript(name);
  entry["transcript"] = recent.known;
  json::Value messages = json::Value::array();
  for (const auto& message : recent.recent) messages.push_back(codec::to_json_value(message));
  entry["recent"] = std::move(messages);
  const auto moved = session_last_moved_at(name);
  entry["moved_at"] = moved ? json::Value(static_cast<long long>(*moved)) : json::Value();
  return entry;
}

std::vector<json::Value> session_progress_entries(const std::vector<std::string>& names, SessionHost& host) {
  std::vector<json::Value> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    auto screen = host.capture_pane(name);
    out.push_back(session_progress_entry(name, screen ? std::optional<std::string>(std::move(*screen)) : std::nullopt));
  }
  return out;
}

std::vector<RoundProgressRow> round_progress_model(const json::Value& rounds, std::size_t limit) {
  std::vector<RoundProgressRow> rows;
  const json::Value* sessions = rounds.is_object() ? rounds.find("sessions") : nullptr;
  if (!sessions || !sessions->is_array()) return rows;
  for (std::size_t i = 0; i < sessions->as_array().size(); ++i) {
    const json::Value& name = sessions->as_array()[i];
    if (!name.is_string()) continue;
    RoundProgressRow row;
    row.session = name.as_string();
    if (const json::Value* parsed = item_at(rounds, "parsed", i)) {
      row.cadence = text_at(*parsed, "cadence");
      row.map = text_at(*parsed, "map");
    }
    if (const json::Value* progress = item_at(rounds, "progress", i)) {
      row.now = text_at(*progress, "now");
      const json::Value* known = progress->find("transcript");
      row.transcript = known && known->is_bool() && known->as_bool();
      if (const json::Value* recent = progress->find("recent"); recent && recent->is_array())
        for (const json::Value& message : recent->as_array())
          if (auto text = text_at(message, "text")) row.messages.emplace_back(base::utf8_prefix(*text, limit));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string round_progress_lines(const std::vector<RoundProgressRow>& rows) {
  std::string out = "Progress\n";
  if (rows.empty()) return out + "Nothing is running.\n";
  for (const RoundProgressRow& row : rows) {
    out += fmt::format("\n{}", row.session);
    if (row.cadence) out += fmt::format(" ({}{})", *row.cadence, row.map ? " \u00b7 " + *row.map : std::string());
    out += "\n";
    if (row.now) out += fmt::format("  Now: {}\n", *row.now);
    if (!row.transcript) {
      out += "  No transcript found\n";
      continue;
    }
    out += "  Last messages:\n";
    for (const std::string& message : row.messages) out += fmt::format("  - {}\n", message);
  }
  return out;
}

std::string round_progress_text(SessionHost& host) {
  auto listed = host.list_round_sessions();
  if (!listed) return fmt::format("Progress\n(could not list the rounds: {})\n", listed.error().message());
  json::Value rounds = json::Value::object();
  json::Value sessions = json::Value::array(), parsed = json::Value::array(), progress = json::Value::array();
  for (const std::string& name : *listed) sessions.push_back(name);
  for (json::Value& entry : round_session_entries(*listed)) parsed.push_back(std::move(entry));
  for (json::Value& entry : session_progress_entries(*listed, host)) progress.push_back(std::move(entry));
  rounds["sessions"] = std::move(sessions);
  rounds["parsed"] = std::move(parsed);
  rounds["progress"] = std::move(progress);
  return round_progress_lines(round_progress_model(rounds, kMessageLimit));
}

}  // namespace qm::agents
