#include "core-lib/daemon/routes/queue_view_routes.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "codec/json_writer.h"
#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/import_routes.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core-lib/daemon/routes/state_view.h"
#include "core-lib/services/registry_index/index_room.h"
#include "core-lib/services/registry_index/queues.h"
#include "core-lib/services/registry_index/reader_lease.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/retry.h"
#include "base/log.h"
#include "platform/idle_memory.h"
#include "core-lib/workers/gpu_scheduler.h"
#include "core-lib/workers/resource_monitor.h"
#include "core/models/power_state.h"
#include "core/models/settings_bodies.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {

constexpr std::string_view kQueueViewRoutesLog = "quillmoor::daemon::queue_views";
constexpr std::uint64_t kHistoryPasses = 240;
constexpr std::size_t kPlacesPiece = 16 * 1024;
constexpr std::size_t kPlacesToHandBack = 10'000;

// Numbers `path` with the next free place of its map, unless it has one.
void number_once(std::map<std::string, std::int64_t>& positions, std::int64_t& next, const std::string& path,
                 bool later_wins) {
  auto [it, fresh] = positions.try_emplace(path, next);
  if (!fresh && !later_wins) return;
  if (!fresh) it->second = next;
  ++next;
}

}  // namespace

json::Value gpu_scheduler_view(DaemonState& state) {
  auto slot = state.gpu_scheduler.blocking_read();
  const std::shared_ptr<GpuScheduler>& gpu = *slot;
  if (!gpu)
    return codec::to_json_value(
        models::GpuSchedulerView{.message = "GPU scheduler not started (workers off or disabled features)"});
  const workers::GpuQueueCounts counts = gpu->counts();
  std::vector<json::Value> items;
  for (const workers::QueueSnapshotItem& item : gpu->snapshot(kGpuViewItems))
    items.push_back(codec::to_json_value(item));
  models::GpuSchedulerView view{.running = true,
                                .currently_processing = counts.running ? json::Value(*counts.running) : json::Value(),
                                .items_processed_session = counts.processed,
                                .queue_items = std::move(items),
                                .queue_size = counts.queue_size,
                                .triage_pending = counts.triage,
                                .vlm_pending = counts.vlm,
                                .whisper_pending = counts.whisper,
                                .whisper_video_pending = counts.video,
                                .whisper_voice_pending = counts.voice};
  {
    auto history = state.gpu_history.blocking_read();
    view.recent.emplace(history->recent.begin(), history->recent.end());
    view.session_success = history->completed_total;
    view.session_failed = history->failed_total;
    view.session_skipped = history->skipped_total;
  }
  return codec::to_json_value(view);
}

json::Value retry_counts_view(DaemonState& state) {
  auto slot = state.registry_index->blocking_read();
  index::RegistryIndex* index = slot->get();
  if (index == nullptr) return api_failure(kIndexUnavailable);
  auto counts = services::count_failed_assets_of_both(*index);
  if (!counts) return api_failure(counts.error().message());
  json::Object o;
  o["audio"] = static_cast<std::uint64_t>(counts->audio);
  o["ok"] = true;
  o["visual"] = static_cast<std::uint64_t>(counts->visual);
  return json::Value(std::move(o));
}

namespace {

// The GPU queue's places of each kind, numbered as it will hand them out;
// a path that is there twice keeps its later place.
struct QueuedPlaces {
  std::map<std::string, std::int64_t> audio, visual;
  std::int64_t next_audio = 1, next_visual = 1;
};

QueuedPlaces queued_places(DaemonState& state, bool audio_only) {
  QueuedPlaces q;
  std::vector<workers::QueueSnapshotItem> queued;
  {
    auto slot = state.gpu_scheduler.blocking_read();
    if (const std::shared_ptr<GpuScheduler>& gpu = *slot) queued = gpu->snapshot();
  }
  for (const workers::QueueSnapshotItem& item : queued) {
    const std::string path(item.asset_path.view());
    if (item.work_type == "whisper")
      number_once(q.audio, q.next_audio, path, true);
    else if (item.work_type == "vlm" && !audio_only)
      number_once(q.visual, q.next_visual, path, true);
  }
  return q;
}

// `"path":place`, after a comma unless it is the map's first.
void append_place(std::string& out, bool first, std::string_view path, std::int64_t place) {
  if (!first) out += ',';
  json::append_string(out, path);
  out += ':';
  out += std::to_string(place);
}

// Both maps with the index's waiting rows after the queue's own, each map
// in its paths' byte order as the statement yields them, `places` counting
// them. False when the reply was cut.
Result<bool> write_places_with_tails(index::RegistryIndex& index, const QueuedPlaces& q, bool audio_only,
                                     http::BodyWriter& out, std::size_t& places) {
  auto db = index::lease_read_only(index.db_path(), "queue places",
                                   [](index::Connection& c) { return c.set_busy_timeout(std::chrono::seconds(5)); });
  if (!db) return fail(db.error());
  // The places go to the writer some kilobytes at a time.
  std::string piece;
  bool open = true;
  const auto write_map = [&](index::QueueKind kind, const std::map<std::string, std::int64_t>& queued,
                             std::int64_t next) -> Result<void> {
    bool first = true;
    return index::for_each_queue_place(**db, kind, queued, next - 1, [&](std::string_view path, std::int64_t place) {
      append_place(piece, first, path, place);
      first = false;
      ++places;
      if (piece.size() < kPlacesPiece) return true;
      open = out.write(piece);
      piece.clear();
      return open;
    });
  };
  piece = R"({"audio":{)";
  if (auto r = write_map(index::QueueKind::audio, q.audio, q.next_audio); !r) return fail(r.error());
  if (!open) return false;
  piece += R"(},"visual":{)";
  if (!audio_only)
    if (auto r = write_map(index::QueueKind::visual, q.visual, q.next_visual); !r) return fail(r.error());
  piece += "}}";
  return open && out.write(piece);
}

// The queue's places alone.
std::string queued_places_text(const QueuedPlaces& q) {
  std::string text = R"({"audio":{)";
  bool first = true;
  for (const auto& [path, place] : q.audio) append_place(text, std::exchange(first, false), path, place);
  text += R"(},"visual":{)";
  first = true;
  for (const auto& [path, place] : q.visual) append_place(text, std::exchange(first, false), path, place);
  text += "}}";
  return text;
}

}  // namespace

std::optional<http::Reply> write_queue_positions(DaemonState& state, bool audio_only, http::BodyWriter& out) {
  const QueuedPlaces queued = queued_places(state, audio_only);
  std::optional<Result<bool>> written;
  std::size_t places = 0;
  // The handle is kept while the places go out, the slot's lock only for the
  // copy: a slow client holds up no one who waits for the slot.
  if (const index::RegistryIndexHandle index = *state.registry_index->blocking_read())
    written = write_places_with_tails(*index, queued, audio_only, out, places);
  // A long queue's rows and keys are freed on this thread's heap, which
  // keeps them until the thread next idles a while: handed back now, so
  // that calls that follow on other threads do not each add theirs.
  if (places >= kPlacesToHandBack) platform::release_idle_thread_memory();
  if (written && *written) return std::nullopt;
  if (written) {
    log::warn(kQueueViewRoutesLog, "queue_positions: SQL tail failed: {}", written->error().display());
    // Part of the maps went out: cut rather than end them short.
    if (out.committed()) return json_value_reply(api_failure(written->error().message()));
    out.discard();
    // A damaged index, or one its disk fails to read, is said so: the
    // queue's places alone would pass for an index with nothing waiting.
    if (const std::string& said = written->error().message();
        said == index::kDamagedIndexText || index::says_index_read_errors(said))
      return json_value_reply(api_failure(written->error().message()));
  }
  // The queue's places alone, in place of the whole reply: sent without the
  // tag of the whole one, so that no caller keeps them as that.
  return http::Reply::json(queued_places_text(queued));
}

std::optional<std::string> queue_positions_tag(DaemonState& state, bool audio_only) {
  std::string queue = "none";
  {
    auto slot = state.gpu_scheduler.blocking_read();
    if (const std::shared_ptr<GpuScheduler>& gpu = *slot) queue = gpu->queue_mark();
  }
  const index::RegistryIndexHandle open = *state.registry_index->blocking_read();
  if (!open) return std::nullopt;
  std::string tag;
  {
    auto db = open->lock();
    tag = open->content_tag(*db);
  }
  // Inside the index's quotes: the queue's mark and which maps the reply has.
  tag.insert(tag.size() - 1, fmt::format("-{}-{}", queue, audio_only ? "audio" : "both"));
  return tag;
}

namespace {

// The places with the entity tag of what they are made of, taken before they
// are read: a caller that sends it back while neither the queue nor the
// index's rows changed is answered 304 with no body, and nothing is read
// again.
http::Endpoint queue_positions_endpoint(const HandlerContext& context) {
  http::Endpoint e{[state = context.state](http::Request& r) -> http::Reply {
    auto query = http::read_query<QueuePositionsQuery>(r);
    if (!query) return std::move(query.error());
    if (!state) return http::Reply::empty(503);
    const bool audio_only = query->only == "audio";
    http::Reply reply = http::Reply::json("");
    if (std::optional<std::string> tag = queue_positions_tag(*state, audio_only)) {
      if (r.names_tag(*tag)) return http::Reply::empty(304).with_header("ETag", *tag);
      reply.with_header("ETag", std::move(*tag));
    }
    reply.body_maker = [state, audio_only](http::BodyWriter& out) {
      return write_queue_positions(*state, audio_only, out);
    };
    return reply;
  }};
  // It waits on the index's lock for the tag.
  e.blocking = true;
  return e;
}

http::Endpoint power_state_endpoint(const HandlerContext&) {
  return http::Endpoint{[](http::Request&) -> http::Reply {
    json::Object o;
    o["state"] = std::string(models::power_state_text(models::current_power_state()));
    return json_value_reply(json::Value(std::move(o)));
  }};
}

// The names the log writes a power state by.
std::string_view power_state_log_name(models::PowerState state) {
  switch (state) {
    case models::PowerState::ac:
      return "Ac";
    case models::PowerState::battery_high_power:
      return "BatteryHighPower";
    case models::PowerState::battery_auto_power:
      return "BatteryAutoPower";
    case models::PowerState::battery_low_power:
      return "BatteryLowPower";
  }
  return "Ac";
}

http::Endpoint power_state_post_endpoint(const HandlerContext&) {
  return http::Endpoint{[](http::Request& r) -> http::Reply {
                          auto body = http::read_json_body<models::PowerStateBody>(r);
                          if (!body) return std::move(body.error());
                          models::set_power_state(body->state);
                          log::info(kQueueViewRoutesLog, "Power state updated to {}",
                                    power_state_log_name(body->state));
                          json::Object o;
                          o["ok"] = true;
                          o["state"] = std::string(models::power_state_text(body->state));
                          return json_value_reply(json::Value(std::move(o)));
                        },
                        http::BodyUse::json};
}

http::Endpoint resources_history_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request&) -> http::Reply {
    return json_value_reply(codec::to_json_value(workers::read_resource_history(kHistoryPasses)));
  }};
  // It reads the resource log.
  e.blocking = true;
  return e;
}

constexpr RouteRow kQueueViews[] = {
    {http::Method::get, models::routes::kGpuSchedulerView.path, state_view_endpoint<gpu_scheduler_view>},
    {http::Method::get, "/retry-counts", state_view_endpoint<retry_counts_view>},
    {http::Method::get, models::routes::kQueuePositionsView.path, queue_positions_endpoint},
    {http::Method::get, "/power-state", power_state_endpoint},
    {http::Method::post, "/power-state", power_state_post_endpoint},
    {http::Method::get, "/resources/history", resources_history_endpoint},
};

}  // namespace

std::span<const RouteRow> queue_view_routes() { return kQueueViews; }

}  // namespace qm::daemon
