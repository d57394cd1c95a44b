// The one compiled copy of the JSON readers and writers of the records in
// tool_params_books.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/tool_params_books.h"

QM_CODEC_COMPILE(models::PeriodCloseCreateBooksParams);
QM_CODEC_COMPILE(models::CreateSetParams);
QM_CODEC_COMPILE(models::PeriodCloseSetPhaseParams);
QM_CODEC_COMPILE(models::PeriodCloseRoundParams);
QM_CODEC_COMPILE(models::PeriodCloseUpsertDeliverableParams);
QM_CODEC_COMPILE(models::PeriodCloseUpsertMaterialParams);
QM_CODEC_COMPILE(models::PeriodCloseRecordParams);
QM_CODEC_COMPILE(models::PeriodCloseMarkSentParams);
