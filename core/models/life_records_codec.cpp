// The one compiled copy of the JSON readers and writers of the records in
// life_records.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/life_records.h"

QM_CODEC_COMPILE(models::EraCandidate);
QM_CODEC_COMPILE(models::EraRef);
QM_CODEC_COMPILE(models::SayBody);
QM_CODEC_COMPILE(models::ClueBody);
QM_CODEC_COMPILE(models::MonthEdit);
QM_CODEC_COMPILE(models::KeepBody);
QM_CODEC_COMPILE(models::Setting);
