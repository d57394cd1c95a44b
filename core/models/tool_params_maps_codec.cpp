// The one compiled copy of the JSON readers and writers of the records in
// tool_params_maps.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/tool_params_maps.h"

QM_CODEC_COMPILE(models::CreateMapParams);
QM_CODEC_COMPILE(models::ArchiveMapParams);
QM_CODEC_COMPILE(models::LwfMapParams);
QM_CODEC_COMPILE(models::LwfReviewParams);
QM_CODEC_COMPILE(models::LwfCompaniesParams);
