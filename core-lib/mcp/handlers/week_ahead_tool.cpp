#include "core-lib/mcp/handlers/week_ahead_tool.h"

#include <chrono>

#include <fmt/format.h>

#include "codec/codec.h"
#include "core-lib/mcp/handlers/support.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/week_ahead_calendar.h"
#include "core-lib/vault/question_cards.h"

namespace qm::mcp::handlers {

namespace fs = std::filesystem;

const std::string_view kWeekAheadCalendarDescription =
    "Hearthly, the week ahead: the family calendar waits for a tap. `propose` writes the week's events "
    "you want to add and asks ONE card listing them with their alarms (Add all, Not now, or the standing "
    "approval for school and daycare dates; events that approval already covers need no card). "
    "`approved` says what you may add now, and before that card is answered it is nothing: add exactly "
    "what it returns, with its alarms, and nothing else. Answered in words, it returns their words and "
    "the list: add only the events they name.";

namespace {

// The rounds that call this tool are the app's own; its edition is fixed.
constexpr base::Edition kToolEdition = base::Edition::Tallyfern;

ToolAnswer propose(const fs::path& vault, const models::WeekAheadCalendarParams& p) {
  std::vector<services::CalendarEvent> events;
  if (p.events && !p.events->is_null()) {
    auto read = codec::read_from_value<std::vector<services::CalendarEvent>>(*p.events);
    if (!read) return tool_error(fmt::format("`events` do not read: {}", read.error().display()));
    events = std::move(*read);
  }
  auto config = config::load_config();
  const auto questions = config ? vault::active_questions_dir(*config) : std::nullopt;
  auto proposed =
      services::propose_week_ahead_calendar(vault, kToolEdition, questions.value_or(vault / "Registry" / "questions"),
                                            p.week, p.calendar, events, timestamp_now());
  if (!proposed) return tool_error(proposed.error().message());
  json::Value out = codec::to_json_value(proposed->plan);
  out["card_file"] = proposed->card ? json::Value(proposed->card->string()) : json::Value();
  return reply(pretty_json(out));
}

ToolAnswer approved(const fs::path& vault, const models::WeekAheadCalendarParams& p) {
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto answer = services::approved_week_ahead_calendar(vault, kToolEdition, p.week, index::local_date_text(now));
  if (!answer) return tool_error(answer.error().message());
  return reply(codec::to_json_text(*answer, json::Layout::pretty));
}

}  // namespace

ToolAnswer week_ahead_calendar(const ToolServer& server, const models::WeekAheadCalendarParams& p) {
  auto vault = configured_vault_root(server);
  if (!vault) return std::unexpected(vault.error());
  if (p.action == "propose") return propose(*vault, p);
  if (p.action == "approved") return approved(*vault, p);
  return tool_error(fmt::format("`action: {}` is `propose` or `approved`", p.action));
}

}  // namespace qm::mcp::handlers
