// The JSON form of a map's outgoing drafts as the map tool hands it out: every
// key present, an absent optional value written as null, except a batch
// item's `found`, left out when its link names no draft.
//
//   json::Value drafts = drafts_json_value(*read_map_drafts(files, "shop"));
#pragma once

#include "codec/codec.h"
#include "decisions/maps/map_drafts.h"
#include "decisions/maps/map_json.h"

namespace qm::codec {

namespace drafts_json = qm::decisions::maps;

template <>
inline constexpr auto describe<drafts_json::Draft> = record<drafts_json::Draft>(
    "Draft", field(&drafts_json::Draft::slug, "slug"), field(&drafts_json::Draft::file, "file"),
    field(&drafts_json::Draft::subject_kind, "subject_kind"), field(&drafts_json::Draft::subject, "subject"),
    field(&drafts_json::Draft::channel, "channel"), field(&drafts_json::Draft::status, "status"),
    field(&drafts_json::Draft::review, "review"), field(&drafts_json::Draft::date, "date"));

template <>
inline constexpr auto describe<drafts_json::BatchItem> = record<drafts_json::BatchItem>(
    "BatchItem", field(&drafts_json::BatchItem::number, "number"), field(&drafts_json::BatchItem::draft, "draft"),
    field(&drafts_json::BatchItem::why, "why"), field(&drafts_json::BatchItem::found, "found").omit_if_none());

template <>
inline constexpr auto describe<drafts_json::BatchFeedback> = record<drafts_json::BatchFeedback>(
    "Feedback", field(&drafts_json::BatchFeedback::item, "item"), field(&drafts_json::BatchFeedback::remark, "remark"),
    field(&drafts_json::BatchFeedback::source, "source"));

template <>
inline constexpr auto describe<drafts_json::Batch> = record<drafts_json::Batch>(
    "Batch", field(&drafts_json::Batch::slug, "slug"), field(&drafts_json::Batch::file, "file"),
    field(&drafts_json::Batch::status, "status"), field(&drafts_json::Batch::items, "items"),
    field(&drafts_json::Batch::feedback, "feedback"));

template <>
inline constexpr auto describe<drafts_json::DraftProblem> = record<drafts_json::DraftProblem>(
    "Problem", field(&drafts_json::DraftProblem::file, "file"), field(&drafts_json::DraftProblem::line, "line"),
    field(&drafts_json::DraftProblem::message, "message"));

template <>
inline constexpr auto describe<drafts_json::DraftsView> = record<drafts_json::DraftsView>(
    "DraftsView", field(&drafts_json::DraftsView::batches, "batches"),
    field(&drafts_json::DraftsView::unbatched, "unbatched"), field(&drafts_json::DraftsView::problems, "problems"));

QM_CODEC_COMPILED_ONCE(drafts_json::Draft);
QM_CODEC_COMPILED_ONCE(drafts_json::BatchItem);
QM_CODEC_COMPILED_ONCE(drafts_json::BatchFeedback);
QM_CODEC_COMPILED_ONCE(drafts_json::Batch);
QM_CODEC_COMPILED_ONCE(drafts_json::DraftProblem);
QM_CODEC_COMPILED_ONCE(drafts_json::DraftsView);

}  // namespace qm::codec

namespace qm::decisions::maps {

// The view as a JSON value. A remark's source is written with its `read`
// (null when absent), where the map's own records leave a missing one out.
inline json::Value drafts_json_value(const DraftsView& view) {
  json::Value out = codec::to_json_value(view);
  for (json::Value& batch : out["batches"].as_array())
    for (json::Value& remark : batch["feedback"].as_array())
      if (remark["source"].find("read") == nullptr) remark["source"]["read"] = json::Value();
  return out;
}

}  // namespace qm::decisions::maps
