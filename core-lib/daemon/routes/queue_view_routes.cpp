#include "core-lib/daemon/routes/queue_view_routes.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "codec/json_writer.h"
#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/import_routes.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core-lib/daemon/routes/state_view.h"
#include "core-lib/services/registry_index/queues.h"
#include "core-lib/services/retry.h"
#include "base/log.h"
#include "core-lib/workers/gpu_scheduler.h"
#include "core-lib/workers/resource_monitor.h"
#include "core/models/power_state.h"
#include "core/models/settings_bodies.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {

constexpr std::string_view kQueueViewRoutesLog = "quillmoor::daemon::queue_views";
constexpr std::uint64_t kHistoryPasses = 240;

// Numbers `path` with the next free place of its map, unless it has one.
void number_once(std::map<std::string, std::int64_t>& positions, std::int64_t& next, const std::string& path,
                 bool later_wins) {
  auto [it, fresh] = positions.try_emplace(path, next);
  if (!fresh && !later_wins) return;
  if (!fresh) it->second = next;
  ++next;
}

// The index's pending rows of one kind in their rank order, as pointers to
// the rows' own paths: at 100k waiting assets a copy of every path is
// megabytes.
std::vector<const std::string*> in_rank_order(const std::map<std::string, std::int64_t>& ranks) {
  std::vector<std::pair<std::int64_t, const std::string*>> order;
  order.reserve(ranks.size());
  for (const auto& [path, rank] : ranks) order.emplace_back(rank, &path);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : *a.second < *b.second;
  });
  std::vector<const std::string*> out;
  out.reserve(order.size());
  for (const auto& entry : order) out.push_back(entry.second);
  return out;
}

// {path: place, …} in the paths' byte order, as the view's map writes it.
void write_places(json::Writer& w, const std::map<std::string, std::int64_t>& places) {
  w.begin_object();
  for (const auto& [path, place] : places) {
    w.key(path);
    w.i64(place);
  }
  w.end_object();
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
  auto audio = services::count_failed_assets(*index, "audio");
  if (!audio) return api_failure(audio.error().message());
  auto visual = services::count_failed_assets(*index, "visual");
  if (!visual) return api_failure(visual.error().message());
  json::Object o;
  o["audio"] = static_cast<std::uint64_t>(*audio);
  o["ok"] = true;
  o["visual"] = static_cast<std::uint64_t>(*visual);
  return json::Value(std::move(o));
}

std::string queue_positions_text(DaemonState& state, bool audio_only) {
  std::map<std::string, std::int64_t> audio, visual;
  std::int64_t next_audio = 1, next_visual = 1;
  std::vector<workers::QueueSnapshotItem> queued;
  {
    auto slot = state.gpu_scheduler.blocking_read();
    if (const std::shared_ptr<GpuScheduler>& gpu = *slot) queued = gpu->snapshot();
  }
  for (const workers::QueueSnapshotItem& item : queued) {
    const std::string path(item.asset_path.view());
    if (item.work_type == "whisper")
      number_once(audio, next_audio, path, true);
    else if (item.work_type == "vlm" && !audio_only)
      number_once(visual, next_visual, path, true);
  }
  {
    auto slot = state.registry_index->blocking_read();
    if (index::RegistryIndex* index = slot->get()) {
      auto tails = index::queue_positions(*index);
      if (!tails) {
        log::warn(kQueueViewRoutesLog, "queue_positions: SQL tail failed: {}", tails.error().display());
      } else {
        for (const std::string* path : in_rank_order(tails->audio)) number_once(audio, next_audio, *path, false);
        if (!audio_only)
          for (const std::string* path : in_rank_order(tails->visual)) number_once(visual, next_visual, *path, false);
      }
    }
  }
  // Written from the two maps as models::QueuePositionsView's value would
  // be, with no value tree of 100k paths beside them.
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("audio");
  write_places(w, audio);
  w.key("visual");
  write_places(w, visual);
  w.end_object();
  return out;
}

namespace {

http::Endpoint queue_positions_endpoint(const HandlerContext& context) {
  http::Endpoint e{[state = context.state](http::Request& r) -> http::Reply {
    auto query = http::read_query<QueuePositionsQuery>(r);
    if (!query) return std::move(query.error());
    if (!state) return http::Reply::empty(503);
    return http::Reply::json(queue_positions_text(*state, query->only == "audio"));
  }};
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
