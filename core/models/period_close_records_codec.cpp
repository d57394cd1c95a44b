// The one compiled copy of the JSON readers and writers of the records in
// period_close_records.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/period_close_records.h"

QM_CODEC_COMPILE(models::Interruption);
QM_CODEC_COMPILE(models::RunSummary);
QM_CODEC_COMPILE(models::RoundSummary);
QM_CODEC_COMPILE(models::SetSummary);
