#include "desktop-app/daemon_screen/processing_screen.h"

#include <fmt/format.h>

#include <cmath>
#include <variant>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "core-lib/integrations/fence/round_plants.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core/models/daemon_status.h"
#include "core/models/notes_problem.h"
#include "core/models/spoken_replies.h"
#include "decisions/story_months.h"
#include "desktop-app/daemon_screen/daemon_screen_replies.h"
#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/daemon_link.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

struct CountRow {
  std::string_view key;
  std::string_view label;
  std::string_view sql;
};

constexpr CountRow kPendingRows[] = {
    {"voice_pending", "Voice memos awaiting transcription",
     "SELECT COUNT(*) FROM registry_items WHERE item_type = 'voice_memo' AND audio_status = 'pending'"},
    {"video_pending", "Videos awaiting audio transcription",
     "SELECT COUNT(*) FROM registry_items WHERE item_type = 'video' AND audio_status = 'pending'"},
    {"total_pending", "Total items in progress",
     "SELECT COUNT(*) FROM registry_items WHERE status IN ('pending','processing')"},
    {"done_24h", "Items completed in last 24h",
     "SELECT COUNT(*) FROM registry_items WHERE status = 'done' AND captured_at > ?"},
};
constexpr CountRow kFailedRow = {"audio", "Failed transcriptions (voice + video)",
                                 "SELECT COUNT(*) FROM registry_items WHERE audio_status = 'failed' AND item_type IN "
                                 "('voice_memo','video')"};

ProcessingCopy processing_copy() {
  return ProcessingCopy{
      .blurb = "Live view of the daemon workers and pending queue.",
      .connected = "Daemon connected",
      .failed_title = "Failed items",
      .gpu_not_running = "Scheduler not running",
      .gpu_title = "GPU scheduler",
      .maintenance = {{.body = "Rescans all processed assets and rebuilds entity files in Notes/. Safe to run anytime; "
                               "idempotent.",
                       .button = "Regenerate",
                       .path = std::string(models::routes::kGenerateEntities.path),
                       .title = "Regenerate people / places / groups / events"},
                      {.body =
                           "Rescans every Markdown file under Registry/ and rebuilds the SQLite index from scratch. "
                           "Run after large out-of-band changes (file deletions, restored backups) \u2014 the "
                           "watcher only adds/updates rows, never removes them.",
                       .button = "Rebuild",
                       .path = std::string(models::routes::kIndexRebuild.path),
                       .title = "Rebuild registry index"}},
      .maintenance_title = "Maintenance",
      .moved_blurb =
          "An agent round left these below a note folder, where git, direnv, an editor, Obsidian or npm would load "
          "them. "
          "They were moved, not deleted, to a folder of the daemon's that no round can write.",
      .moved_title = "Moved out of the notes",
      .no_failed = "No failed items.",
      .now_processing = "Now processing",
      .offline = "Daemon offline",
      .pending_title = "Pending queue",
      .process = "Daemon process",
      .recently = "Recently processed",
      .retry = "Retry",
      .retry_all_row = "Retry every failed asset",
      .retrying = "Retrying\u2026",
      .review_blurb =
          "Open questions from Claude Code dreamer sessions. Answer or dismiss to improve the model's grasp of who and "
          "what matters.",
      .review_empty =
          "No open questions. Scheduled dreamer sessions will add questions here when they need your input.",
      .review_max = 8,
      .review_title = "Review queue",
      .this_session = "This session",
      .title = "Processing",
      .up_next = "Up next",
  };
}

// The newest entries of what rounds planted and the daemon moved out.
constexpr std::size_t kMovedShown = 10;

IndexCountRow count_row(const CountRow& row, std::int64_t value, bool with_kind) {
  return {.kind = with_kind ? std::optional<std::string>(row.key) : std::nullopt,
          .label = std::string(row.label),
          .value = value};
}

// The items of a list of the scheduler's reply, each that reads as a job
// given its asset's name (and what `job_of` adds), the others as they came.
template <class Job, class JobOf>
std::vector<json::Value> named_jobs(std::vector<json::Value>& items, JobOf job_of) {
  std::vector<json::Value> list;
  for (auto& item : items) {
    if (auto glance = models::object_as<models::GpuItemGlance>(item)) {
      Job job = job_of(*glance);
      job.name = glance->asset_path.text ? path_last_piece(*glance->asset_path.text) : std::string();
      job.item = beside_written(job, std::move(item.as_object()));
      list.push_back(codec::to_json_value(job));
    } else {
      list.push_back(std::move(item));
    }
  }
  return list;
}

// A whole number of a JSON value: none for a fraction, a text or beyond
// the signed 64-bit range.
std::optional<std::int64_t> whole_number(const json::Value& v) {
  if (v.kind() == json::Kind::i64) return v.as_i64();
  if (v.kind() == json::Kind::u64 && v.as_u64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(v.as_u64());
  }
  return std::nullopt;
}

}  // namespace

qm::Result<std::int64_t> index_count(IndexReader& reader, std::string_view sql,
                                     const std::vector<std::int64_t>& params) {
  auto failed = [&](const Error& e) { return qm::fail(fmt::format("{} \u2014 {}", e.display(), sql)); };
  auto stmt = reader.cached(sql);
  if (!stmt) return failed(stmt.error());
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (auto bound = (*stmt)->bind(static_cast<int>(i + 1), params[i]); !bound) return failed(bound.error());
  }
  auto row = (*stmt)->step();
  if (!row) return failed(row.error());
  if (!*row) return qm::fail(fmt::format("no row \u2014 {}", sql));
  auto value = (*stmt)->optional_integer(0);
  if (!value) return failed(value.error());
  return value->value_or(0);
}

ProcessingDaemon read_processing_daemon(daemon::Owned& owned) {
  ProcessingDaemon facts;
  facts.port = app_read_daemon_port(vault_root_dir());
  if (facts.port) {
    if (auto status = daemon_get_json(*facts.port, models::routes::kStatusView.path)) {
      facts.online = true;
      if (auto record = status_object(*status)) {
        if (auto read = codec::read_from_value<models::DaemonStatus>(std::move(*record))) {
          facts.notes_problem = std::move(read->notes_problem);
          facts.history_paused = std::move(read->history_paused);
          facts.recordings_waiting = read->recordings_waiting;
        }
      }
    }
  }
  const OwnedPid own = owned_daemon_pid(owned);
  facts.own_running = own.running;
  facts.own_pid = own.pid;
  return facts;
}

ProcessingDaemonPart processing_daemon_part(const ProcessingDaemon& facts) {
  std::string line;
  if (facts.own_running) {
    line = facts.port ? fmt::format("Spawned by this app (pid {}, port {})", facts.own_pid, *facts.port)
                      : fmt::format("Spawned by this app (pid {})", facts.own_pid);
  } else if (facts.online) {
    line =
        "Attached to a daemon this app did not start (a previous launch or a dev process) \u2014 cannot stop from "
        "here.";
  } else {
    line = "Not started";
  }
  return {.can_stop = facts.own_running, .mode_line = std::move(line), .online = facts.online};
}

NotesProblemPart notes_problem_part(const std::string& said) {
  if (auto read = models::read_notes_problem(said)) {
    return {
        .kind = std::string(models::notes_problem_kind_name(read->kind)), .path = std::move(read->path), .text = said};
  }
  return {.kind = "other", .path = {}, .text = said};
}

std::vector<MovedOutRow> moved_out_part(const std::filesystem::path& vault) {
  std::vector<MovedOutRow> rows;
  std::vector<agents::QuarantinedEntry> listed =
      agents::recent_quarantined_entries(vault, kMovedShown, agents::agents_fence_host());
  // Shown now: the quarantine may prune them once their time is up.
  agents::note_quarantined_entries_shown(vault, listed, agents::agents_fence_host());
  for (agents::QuarantinedEntry& moved : listed) {
    // Made while only the person's own session ran: nothing was ended.
    std::string line =
        moved.session.empty()
            ? fmt::format("{} \u2014 moved to {} (round {}, {})", moved.path, moved.moved_to, moved.round, moved.at)
            : fmt::format("{} \u2014 moved to {} (made during your own session {}, which goes on; {})", moved.path,
                          moved.moved_to, moved.session, moved.at);
    const bool back = agents::was_put_back(moved.moved_to);
    if (back) line += " \u2014 put back";
    const bool in_vault = !std::filesystem::path(moved.path).is_absolute();
    rows.push_back({.entry = std::move(moved), .line = std::move(line), .can_put_back = in_vault && !back});
  }
  return rows;
}

qm::Result<void> put_back_moved(const std::string& moved_to) {
  auto back = agents::put_back_quarantined(vault_root_dir(), moved_to, agents::agents_fence_host());
  if (!back) return qm::fail(back.error());
  return {};
}

qm::Result<ProcessingScreenReply> processing_screen(const ProcessingDaemon& facts, std::int64_t now_secs) {
  ProcessingScreenReply out{.copy = processing_copy(),
                            .daemon = processing_daemon_part(facts),
                            .index = "missing",
                            .moved = moved_out_part(vault_root_dir())};
  if (facts.online && facts.notes_problem) out.notes_problem = notes_problem_part(*facts.notes_problem);
  if (facts.online) {
    out.history_paused = facts.history_paused;
    out.recordings_waiting = facts.recordings_waiting;
  }
  auto opened = app_open_registry_index();
  if (auto* failed = std::get_if<std::string>(&opened)) return qm::fail(*failed);
  if (std::holds_alternative<NoIndex>(opened)) return out;
  IndexReader& reader = std::get<IndexReader>(opened);
  std::vector<IndexCountRow> pending;
  for (const CountRow& row : kPendingRows) {
    std::vector<std::int64_t> params;
    if (row.key == "done_24h") params.push_back(now_secs - 86400);
    auto n = index_count(reader, row.sql, params);
    if (!n) return qm::fail(n.error());
    pending.push_back(count_row(row, *n, false));
  }
  auto failed_n = index_count(reader, kFailedRow.sql);
  if (!failed_n) return qm::fail(failed_n.error());
  out.index = "ok";
  out.pending = std::move(pending);
  out.failed = std::vector<IndexCountRow>{count_row(kFailedRow, *failed_n, true)};
  out.failed_total = *failed_n;
  out.retry_all = *failed_n >= 2 ? json::Value(fmt::format("Retry all {} failed", *failed_n)) : json::Value();
  return out;
}

DaemonStateLine daemon_state_line(const ProcessingDaemon& facts) {
  const char* state = facts.online ? "running" : facts.port ? "offline" : "checking";
  const char* label = facts.online ? "Daemon running" : facts.port ? "Daemon offline" : "Checking\u2026";
  return DaemonStateLine{.label = label, .port = facts.port, .state = state};
}

qm::Result<ProcessingPostAnswer> processing_post(const std::string& path, const json::Value& given) {
  if (path != models::routes::kRetry.path && path != models::routes::kGenerateEntities.path &&
      path != models::routes::kIndexRebuild.path) {
    return qm::fail(fmt::format("{} is not a daemon path this screen may post to", path));
  }
  if (path == models::routes::kRetry.path) {
    // The page's body must be the daemon's retry record; one that is not
    // fails here as the daemon would refuse it.
    auto body = given.is_null() ? qm::Result<models::RetryBody>(models::RetryBody{})
                                : codec::read_from_value<models::RetryBody>(given);
    const std::string named = body ? body->kind.value_or("all") : "all";
    TextResult sent =
        body ? daemon_post_for_text(models::routes::kRetry, *body) : TextResult(qm::fail(body.error().display()));
    return RetryMessage{sent ? fmt::format("Retry ({}) queued \u2014 the daemon is resetting failed assets.", named)
                             : "Retry request failed: " + sent.error().display()};
  }
  // Neither job reads a body.
  auto sent = daemon_post_for_text(
      path == models::routes::kIndexRebuild.path ? models::routes::kIndexRebuild : models::routes::kGenerateEntities,
      models::NoBody{});
  if (!sent) return qm::fail(sent.error());
  auto reply = json::parse(*sent);
  if (!reply) return DaemonAnswerAsCame{json::Value(*sent)};
  // The job's start goes to the page as it came; a refusal is its error.
  auto started = lenient_reply(std::move(*reply));
  if (!started) return qm::fail(started.error());
  return DaemonAnswerAsCame{std::move(*started)};
}

std::string gpu_wait_text(const json::Value& ago_ms) {
  const std::int64_t w = std::max<std::int64_t>(0, whole_number(ago_ms).value_or(0));
  const std::int64_t s = w / 1000, m = s / 60, h = s / 3600;
  if (w < 60000) return fmt::format("{}s", s);
  if (s < 3600) return fmt::format("{}m", m);
  if (m % 60 == 0) return fmt::format("{}h", h);
  return fmt::format("{}h{}m", h, m % 60);
}

GpuScreenAnswer gpu_screen_answer(json::Value reply) {
  auto glance = models::object_as<models::GpuSchedulerGlance>(reply);
  if (!glance) return GpuReplyAsCame{std::move(reply)};
  GpuScreenReply out;
  // A list is written back only when it has items: an empty one is the
  // same either way, and a member that is no list stays as it came.
  if (const std::size_t n = glance->queue_items.items.size(); n > 0) {
    out.queue_items = named_jobs<GpuQueuedJob>(glance->queue_items.items, [](const models::GpuItemGlance& job) {
      return GpuQueuedJob{.wait = gpu_wait_text(job.enqueued_at_ago_ms.value)};
    });
    if (n > 20) out.more = fmt::format("+ {} more", decisions::format_count_label(static_cast<std::int64_t>(n - 20)));
  }
  if (!glance->recent.items.empty()) {
    out.recent =
        named_jobs<GpuRecentJob>(glance->recent.items, [](const models::GpuItemGlance&) { return GpuRecentJob{}; });
  }
  if (auto n = glance->queue_size.number) out.queue_label = "Queue: " + decisions::format_count_label(*n);
  if (const auto& current = glance->currently_processing.text) {
    std::string_view job = *current;
    const std::size_t colon = job.find(':');
    if (colon != std::string_view::npos && colon + 1 < job.size()) job = job.substr(colon + 1);
    out.current_name = path_last_piece(job);
  }
  out.scheduler = beside_written(out, std::move(reply.as_object()));
  return out;
}

qm::Result<GpuScreenAnswer> gpu_screen() {
  auto text = get_from_daemon(models::routes::kGpuSchedulerView.path);
  if (!text) return GpuNotAsked{.ok = false, .why = text.error().display()};
  auto reply = json::parse(*text);
  if (!reply) return qm::fail(reply.error().display());
  return gpu_screen_answer(std::move(*reply));
}

}  // namespace qm::desktop
