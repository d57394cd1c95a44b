#include "core-lib/mcp/handlers/studio_tools.h"

#include <ctime>

#include <fmt/format.h>

#include "core-lib/mcp/handlers/daemon_calls.h"
#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/studios/studios.h"
#include "base/text.h"

namespace qm::mcp::handlers {

const std::string_view kCreateStudioDescription =
    "Lurewell, Tallyfern and Quillmoor: the vault's studios, long-running sessions with a remit "
    "(content, memories, analytics, product) that any round briefs. Without `name`, lists them with "
    "their queues. With `name` and `purpose`, makes a new one in the brand's studios/ folder "
    "(Notes/lurewell/studios/<name>/, Notes/quillmoor/studios/<name>/) with CHARTER.md (what it is for, "
    "owns and never touches, and its budget, none until the person sets one), queue/, lessons.md and "
    "log.md. A studio sends and spends nothing by being made: a growth round makes a content studio "
    "itself when a piece of content needs one and the vault has none; any other studio is made when the "
    "person said yes to it (a card).";
const std::string_view kStudioBriefDescription =
    "Lurewell, Tallyfern and Quillmoor: hand work to a studio. Writes the brief into the studio's queue/ "
    "(`status: open`) and starts the studio's session with it, or hands it to the session already "
    "running. The studio makes the variations, asks the person with a card (a gallery to pick from), and "
    "marks the brief done with its outputs; read that in your next round and go on with the bet. Refused "
    "when the studio or the map does not exist. Link the brief from the bet's file. Quillmoor briefs "
    "name a `period` (YYYY-MM) and `about` (people, places) instead of a map.";

namespace {

std::string today() { return index::local_date_text(static_cast<std::int64_t>(std::time(nullptr))); }

}  // namespace

ToolAnswer create_studio(const ToolServer& server, const models::CreateStudioParams& params) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  const std::string name(params.name ? base::trim(*params.name) : std::string_view());
  if (name.empty()) {
    json::Array studios;
    for (const auto& studio : services::list_studios(*root)) studios.push_back(codec::to_json_value(studio));
    json::Object answer;
    answer["studios"] = json::Value(std::move(studios));
    return reply(pretty_json(json::Value(std::move(answer))));
  }
  auto made = services::make_studio(*root, name, params.title.value_or(std::string()),
                                    params.purpose.value_or(std::string()), params.makes, today());
  if (!made) return std::unexpected(RpcError{kInvalidParams, made.error().message(), {}});
  json::Object answer;
  answer["next"] =
      fmt::format("Brief it with `tool studio_brief studio={}`; its session starts with the brief.", made->name);
  answer["studio"] = codec::to_json_value(*made);
  return reply(pretty_json(json::Value(std::move(answer))));
}

ToolAnswer studio_brief_with(const ToolServer& server, const models::StudioBriefParams& params,
                             const RoundStarter& start_round) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  const std::optional<std::string> map = trimmed_or_none(params.map);
  const std::string studio(base::trim(params.studio));
  auto path = services::write_studio_brief(
      *root,
      {.studio = studio,
       .title = params.title,
       .brief = params.brief,
       .from = map ? "the " + *map + " growth round or a session for it" : std::string("a session"),
       .map = map,
       .sector = params.sector,
       .bet = params.bet,
       .period = trimmed_or_none(params.period),
       .about = trimmed_or_none(params.about)},
      today());
  if (!path) return std::unexpected(RpcError{kInvalidParams, path.error().message(), {}});

  auto started =
      start_round({.cadence = "studio",
                   .period = std::nullopt,
                   .note = fmt::format("A new brief is in your queue: `{}`. Work it as your charter says.", *path),
                   .map = studio});
  if (!started) return std::unexpected(started.error());
  const SessionStart start = read_session_start(*started);
  if (start.failed)
    return reply(
        fmt::format("The brief is written ({}), but the studio's session did not start: {}", *path, start.said));
  return reply(fmt::format("Brief written: {}. {}", *path, start.said));
}

ToolAnswer studio_brief(const ToolServer& server, const models::StudioBriefParams& params) {
  return studio_brief_with(server, params, request_round_start);
}

}  // namespace qm::mcp::handlers
