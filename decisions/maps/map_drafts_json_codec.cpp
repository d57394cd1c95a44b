// The one compiled copy of the JSON readers and writers of the records in
// map_drafts_json.h, which every other file calls.
#include "codec/codec_compile.h"
#include "decisions/maps/map_drafts_json.h"

QM_CODEC_COMPILE(drafts_json::Draft);
QM_CODEC_COMPILE(drafts_json::BatchItem);
QM_CODEC_COMPILE(drafts_json::BatchFeedback);
QM_CODEC_COMPILE(drafts_json::Batch);
QM_CODEC_COMPILE(drafts_json::DraftProblem);
QM_CODEC_COMPILE(drafts_json::DraftsView);
