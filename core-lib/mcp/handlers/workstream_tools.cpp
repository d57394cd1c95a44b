#include "core-lib/mcp/handlers/workstream_tools.h"

#include <ctime>

#include <fmt/format.h>

#include "codec/codec.h"
#include "core-lib/mcp/handlers/round_tools.h"
#include "core-lib/services/areas/job_queue.h"
#include "core-lib/services/areas/workstreams.h"
#include "core-lib/services/registry_index/calendar.h"
#include "base/text.h"

namespace qm::mcp::handlers {

const std::string_view kCreateWorkstreamDescription =
    "Lists this vault's workstreams (no `name`): each one's charter, queue and counts. A workstream is a long-running "
    "piece of work in an area; hand it work with `workstream_job`.";
const std::string_view kWorkstreamJobDescription =
    "Writes a job into a workstream's queue and starts the workstream's session on it.";

namespace {

// The tool server's own edition: its workstream folder is the one these
// tools read and write, whatever edition the vault has.
constexpr base::Edition kWorkstreamEdition = base::Edition::Tallyfern;

}  // namespace

ToolAnswer create_workstream(const ToolServer& server, const models::CreateWorkstreamParams& params) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  if (params.name && !base::trim(*params.name).empty())
    return std::unexpected(RpcError{kInvalidParams, "Tallyfern does not run workstreams.", {}});
  json::Array workstreams;
  for (const auto& w : services::list_workstreams(*root, kWorkstreamEdition))
    workstreams.push_back(codec::to_json_value(w));
  json::Object answer;
  answer["workstreams"] = json::Value(std::move(workstreams));
  return reply(pretty_json(json::Value(std::move(answer))));
}

ToolAnswer workstream_job_with(const ToolServer& server, const models::WorkstreamJobParams& params,
                               const RoundStarter& start_round) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  const std::string today = index::local_date_text(static_cast<std::int64_t>(std::time(nullptr)));
  const std::string workstream(base::trim(params.workstream));
  auto path =
      services::add_workstream_job(*root, kWorkstreamEdition, workstream, params.title, params.job, "a session", today);
  if (!path) return std::unexpected(RpcError{kInvalidParams, path.error().message(), {}});

  auto started =
      start_round({.cadence = "workstream",
                   .period = std::nullopt,
                   .note = fmt::format("A new job is in your queue: `{}`. Work it as your charter says.", *path),
                   .map = workstream});
  if (!started) return std::unexpected(started.error());
  const SessionStart start = read_session_start(*started);
  if (start.failed)
    return reply(
        fmt::format("The job is written ({}), but the workstream's session did not start: {}", *path, start.said));
  return reply(fmt::format("Job written: {}. {}", *path, start.said));
}

ToolAnswer workstream_job(const ToolServer& server, const models::WorkstreamJobParams& params) {
  return workstream_job_with(server, params,
                             [&server](const models::TriggerDreamerParams& p) { return trigger_dreamer(server, p); });
}

}  // namespace qm::mcp::handlers
