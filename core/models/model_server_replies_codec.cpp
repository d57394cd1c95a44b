// The one compiled copy of the JSON readers and writers of the records in
// model_server_replies.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/model_server_replies.h"

QM_CODEC_COMPILE(models::ModelInfo);
QM_CODEC_COMPILE(models::TagsResponse);
QM_CODEC_COMPILE(models::PsModelInfo);
QM_CODEC_COMPILE(models::PsResponse);
QM_CODEC_COMPILE(models::PullResponse);
QM_CODEC_COMPILE(models::GenerateResponse);
