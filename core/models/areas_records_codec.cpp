// The one compiled copy of the JSON readers and writers of the records in
// areas_records.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/areas_records.h"

QM_CODEC_COMPILE(models::JobSummary);
QM_CODEC_COMPILE(models::WorkstreamSummary);
QM_CODEC_COMPILE(models::SetEntry);
QM_CODEC_COMPILE(models::CardSummary);
QM_CODEC_COMPILE(models::AreaView);
QM_CODEC_COMPILE(models::AppHandOver);
QM_CODEC_COMPILE(models::FirstAnswer);
QM_CODEC_COMPILE(models::AreasOverview);
