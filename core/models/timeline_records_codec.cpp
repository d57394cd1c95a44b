// The one compiled copy of the JSON readers and writers of the records in
// timeline_records.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/timeline_records.h"

QM_CODEC_COMPILE(models::TimelineItem);
QM_CODEC_COMPILE(models::WeekCounts);
QM_CODEC_COMPILE(models::YearBand);
QM_CODEC_COMPILE(models::TimelineStats);
QM_CODEC_COMPILE(models::TimelineData);
