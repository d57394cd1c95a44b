// The one compiled copy of the JSON readers and writers of the records in
// tool_params_assets.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/tool_params_assets.h"

QM_CODEC_COMPILE(models::QueryAssetsParams);
QM_CODEC_COMPILE(models::SearchByPersonParams);
QM_CODEC_COMPILE(models::SearchByLocationParams);
QM_CODEC_COMPILE(models::SearchCaptionsParams);
QM_CODEC_COMPILE(models::SearchOcrParams);
QM_CODEC_COMPILE(models::SearchTranscriptionsParams);
QM_CODEC_COMPILE(models::GetAssetParams);
QM_CODEC_COMPILE(models::ListRecentItemsParams);
