// Replies of the routes about spoken material and the work queues behind
// it: the transcription list and its steps, retries, queue places, the GPU
// scheduler, pending listen requests and review requests. The daemon writes
// them with `codec::to_json_value` (keys in byte order); the desktop reads
// them back. Failures stay the daemon's {"ok": false, "error"}.
//
//   json::Value reply = codec::to_json_value(models::RetryReply{.message = "Bulk retry started"});
//   // {"message": "Bulk retry started", "ok": true}
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "core/models/listen_records.h"
#include "core/models/loose_values.h"
#include "core/models/record_forms.h"
#include "core/models/review_request.h"
#include "core/models/sent_value.h"

namespace qm::models {

// GET /transcriptions: every voice memo of the index, newest capture first
// (the index's own entries; a reader takes none as an empty list);
// "message" while the index is not ready.
struct TranscriptionsView {
  bool ok = true;
  std::vector<json::Value> entries{};
  std::optional<std::string> message = std::nullopt;
};

// POST /transcriptions/force-retranscribe: queued again.
struct RetranscribeReply {
  bool ok = true;
  bool queued = true;
};

// POST /retry: a bulk pass started ("message"), or one asset reset
// ("reset" 1) or found not failed ("already_pending" 1 and "message").
struct RetryReply {
  bool ok = true;
  std::optional<std::int64_t> reset = std::nullopt;
  std::optional<std::int64_t> already_pending = std::nullopt;
  std::optional<std::string> message = std::nullopt;
};

// GET /queue/positions: each queued asset's place, from 1, in the audio and
// visual queues. The daemon writes both; a reader takes one missing as
// empty.
struct QueuePositionsView {
  std::map<std::string, std::int64_t> audio{};
  std::map<std::string, std::int64_t> visual{};
};

// GET /gpu-scheduler. Without a scheduler only "message" and "running"
// false; else the counts, the queue's first items and the recent jobs,
// with "currently_processing" null when nothing runs.
struct GpuSchedulerView {
  bool ok = true;
  bool running = false;
  std::optional<std::string> message = std::nullopt;
  std::optional<json::Value> currently_processing = std::nullopt;
  std::optional<std::uint64_t> items_processed_session = std::nullopt;
  std::optional<std::vector<json::Value>> queue_items = std::nullopt;
  std::optional<std::uint64_t> queue_size = std::nullopt;
  std::optional<std::vector<GpuCompletion>> recent = std::nullopt;
  std::optional<std::uint64_t> session_failed = std::nullopt;
  std::optional<std::uint64_t> session_skipped = std::nullopt;
  std::optional<std::uint64_t> session_success = std::nullopt;
  std::optional<std::uint64_t> triage_pending = std::nullopt;
  std::optional<std::uint64_t> vlm_pending = std::nullopt;
  std::optional<std::uint64_t> whisper_pending = std::nullopt;
  std::optional<std::uint64_t> whisper_video_pending = std::nullopt;
  std::optional<std::uint64_t> whisper_voice_pending = std::nullopt;
};

// What the GPU screen reads of GET /gpu-scheduler (whose record is
// GpuSchedulerView) to label the reply it hands on whole: lenient, so a
// scheduler of another build still shows what it can. A list that is no
// array is empty; each of its items is read on its own as a GpuItemGlance,
// one that is no object left as it came.
struct GpuSchedulerGlance {
  LooseText currently_processing{};
  LooseList queue_items{};
  LooseInteger queue_size{};
  LooseList recent{};
};

// A queued or recent job of the scheduler: the asset it is for and how long
// ago it was queued, in milliseconds, as it came.
struct GpuItemGlance {
  LooseText asset_path{};
  SentValue enqueued_at_ago_ms{};
};

// GET /listen/pending: the listen requests still waiting or recording.
struct ListenPendingView {
  bool ok = true;
  std::vector<ListenRequest> pending{};
};

// GET /review/requests: what rounds and tools asked the person to review.
struct ReviewRequestsView {
  std::vector<ReviewRequest> requests{};
};

// What the desktop reads of GET /review/requests to list the open
// transcription requests: lenient, so a request of another build or a
// damaged one is skipped rather than losing the list. Each item is read on
// its own as a ReviewRequestGlance; one that is no object is skipped.
struct ReviewRequestsGlance {
  LooseList requests{};
};

// A review request as the transcription list needs it: its kind, its id
// and when it was asked as they came, and the files it names.
struct ReviewRequestGlance {
  LooseText kind{};
  SentValue id{};
  LooseList files{};
  SentValue at{};
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::TranscriptionsView> =
    record<models::TranscriptionsView>("TranscriptionsView", field(&models::TranscriptionsView::ok, "ok"),
                                       field(&models::TranscriptionsView::entries, "entries").defaulted(),
                                       field(&models::TranscriptionsView::message, "message").omit_if_none());

template <>
inline constexpr auto describe<models::RetranscribeReply> =
    record<models::RetranscribeReply>("RetranscribeReply", field(&models::RetranscribeReply::ok, "ok"),
                                      field(&models::RetranscribeReply::queued, "queued"));

template <>
inline constexpr auto describe<models::RetryReply> = record<models::RetryReply>(
    "RetryReply", field(&models::RetryReply::ok, "ok"), field(&models::RetryReply::reset, "reset").omit_if_none(),
    field(&models::RetryReply::already_pending, "already_pending").omit_if_none(),
    field(&models::RetryReply::message, "message").omit_if_none());

template <>
inline constexpr auto describe<models::QueuePositionsView> = record<models::QueuePositionsView>(
    "QueuePositionsView", field(&models::QueuePositionsView::audio, "audio").defaulted(),
    field(&models::QueuePositionsView::visual, "visual").defaulted());

template <>
inline constexpr auto describe<models::GpuSchedulerView> = record<models::GpuSchedulerView>(
    "GpuSchedulerView", field(&models::GpuSchedulerView::ok, "ok"),
    field(&models::GpuSchedulerView::running, "running"),
    field(&models::GpuSchedulerView::message, "message").omit_if_none(),
    field(&models::GpuSchedulerView::currently_processing, "currently_processing").omit_if_none(),
    field(&models::GpuSchedulerView::items_processed_session, "items_processed_session").omit_if_none(),
    field(&models::GpuSchedulerView::queue_items, "queue_items").omit_if_none(),
    field(&models::GpuSchedulerView::queue_size, "queue_size").omit_if_none(),
    field(&models::GpuSchedulerView::recent, "recent").omit_if_none(),
    field(&models::GpuSchedulerView::session_failed, "session_failed").omit_if_none(),
    field(&models::GpuSchedulerView::session_skipped, "session_skipped").omit_if_none(),
    field(&models::GpuSchedulerView::session_success, "session_success").omit_if_none(),
    field(&models::GpuSchedulerView::triage_pending, "triage_pending").omit_if_none(),
    field(&models::GpuSchedulerView::vlm_pending, "vlm_pending").omit_if_none(),
    field(&models::GpuSchedulerView::whisper_pending, "whisper_pending").omit_if_none(),
    field(&models::GpuSchedulerView::whisper_video_pending, "whisper_video_pending").omit_if_none(),
    field(&models::GpuSchedulerView::whisper_voice_pending, "whisper_voice_pending").omit_if_none());

template <>
inline constexpr auto describe<models::ListenPendingView> =
    record<models::ListenPendingView>("ListenPendingView", field(&models::ListenPendingView::ok, "ok"),
                                      field(&models::ListenPendingView::pending, "pending"));

template <>
inline constexpr auto describe<models::ReviewRequestsView> =
    record<models::ReviewRequestsView>("ReviewRequestsView", field(&models::ReviewRequestsView::requests, "requests"));

template <>
inline constexpr auto describe<models::GpuSchedulerGlance> = record<models::GpuSchedulerGlance>(
    "GpuSchedulerGlance", field(&models::GpuSchedulerGlance::currently_processing, "currently_processing").defaulted(),
    field(&models::GpuSchedulerGlance::queue_items, "queue_items").defaulted(),
    field(&models::GpuSchedulerGlance::queue_size, "queue_size").defaulted(),
    field(&models::GpuSchedulerGlance::recent, "recent").defaulted());

template <>
inline constexpr auto describe<models::GpuItemGlance> = record<models::GpuItemGlance>(
    "GpuItemGlance", field(&models::GpuItemGlance::asset_path, "asset_path").defaulted(),
    field(&models::GpuItemGlance::enqueued_at_ago_ms, "enqueued_at_ago_ms").defaulted().omit_if(models::not_sent));

template <>
inline constexpr auto describe<models::ReviewRequestsGlance> = record<models::ReviewRequestsGlance>(
    "ReviewRequestsGlance", field(&models::ReviewRequestsGlance::requests, "requests").defaulted());

template <>
inline constexpr auto describe<models::ReviewRequestGlance> = record<models::ReviewRequestGlance>(
    "ReviewRequestGlance", field(&models::ReviewRequestGlance::kind, "kind").defaulted(),
    field(&models::ReviewRequestGlance::id, "id").defaulted().omit_if(models::not_sent),
    field(&models::ReviewRequestGlance::files, "files").defaulted(),
    field(&models::ReviewRequestGlance::at, "at").defaulted().omit_if(models::not_sent));

QM_CODEC_COMPILED_ONCE(models::TranscriptionsView);
QM_CODEC_COMPILED_ONCE(models::RetranscribeReply);
QM_CODEC_COMPILED_ONCE(models::RetryReply);
QM_CODEC_COMPILED_ONCE(models::QueuePositionsView);
QM_CODEC_COMPILED_ONCE(models::GpuSchedulerView);
QM_CODEC_COMPILED_ONCE(models::ListenPendingView);
QM_CODEC_COMPILED_ONCE(models::ReviewRequestsView);
QM_CODEC_COMPILED_ONCE(models::GpuSchedulerGlance);
QM_CODEC_COMPILED_ONCE(models::GpuItemGlance);
QM_CODEC_COMPILED_ONCE(models::ReviewRequestsGlance);
QM_CODEC_COMPILED_ONCE(models::ReviewRequestGlance);

}  // namespace qm::codec
