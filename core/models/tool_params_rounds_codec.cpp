// The one compiled copy of the JSON readers and writers of the records in
// tool_params_rounds.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/tool_params_rounds.h"

QM_CODEC_COMPILE(models::RoundStatusParams);
QM_CODEC_COMPILE(models::TriggerDreamerParams);
QM_CODEC_COMPILE(models::SendDreamerMessageParams);
QM_CODEC_COMPILE(models::ScheduleRoundParams);
QM_CODEC_COMPILE(models::WorkstreamJobParams);
QM_CODEC_COMPILE(models::CreateWorkstreamParams);
QM_CODEC_COMPILE(models::ListAreasParams);
QM_CODEC_COMPILE(models::StudioBriefParams);
QM_CODEC_COMPILE(models::CreateStudioParams);
QM_CODEC_COMPILE(models::OpenReviewParams);
