// The one compiled copy of the JSON readers and writers of the records in
// file_transcription_records.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/file_transcription_records.h"

QM_CODEC_COMPILE(models::StreamQueued);
QM_CODEC_COMPILE(models::StreamProgress);
QM_CODEC_COMPILE(models::StreamDone);
QM_CODEC_COMPILE(models::StreamError);
QM_CODEC_COMPILE(models::TranscribeFileReply);
QM_CODEC_COMPILE(models::RecordQuery);
QM_CODEC_COMPILE(models::RecordReply);
QM_CODEC_COMPILE(models::FilePathEvent);
