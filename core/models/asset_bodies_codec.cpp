// The one compiled copy of the JSON readers and writers of the records in
// asset_bodies.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/asset_bodies.h"

QM_CODEC_COMPILE(models::ImportFileBody);
QM_CODEC_COMPILE(models::TranscribeFileBody);
QM_CODEC_COMPILE(models::ForceRetranscribeBody);
QM_CODEC_COMPILE(models::TranscriptionPathBody);
QM_CODEC_COMPILE(models::RetryBody);
QM_CODEC_COMPILE(models::CaptionAssetsBody);
QM_CODEC_COMPILE(models::OpenTranscriptionBody);
QM_CODEC_COMPILE(models::EntityFieldBody);
QM_CODEC_COMPILE(models::EntityNotesBody);
QM_CODEC_COMPILE(models::DocWriteBody);
QM_CODEC_COMPILE(models::OpenBody);
