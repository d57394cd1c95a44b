// The one compiled copy of the JSON readers and writers of the records in
// query_records.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/query_records.h"

QM_CODEC_COMPILE(models::PeriodQuery);
QM_CODEC_COMPILE(models::OnThisQuery);
QM_CODEC_COMPILE(models::MapViewQuery);
QM_CODEC_COMPILE(models::MapPersonQuery);
QM_CODEC_COMPILE(models::TrailKindQuery);
QM_CODEC_COMPILE(models::MonthQuery);
QM_CODEC_COMPILE(models::LogsQuery);
QM_CODEC_COMPILE(models::PaneQuery);
QM_CODEC_COMPILE(models::AttachmentQuery);
QM_CODEC_COMPILE(models::RecordingQuery);
