// The one compiled copy of the JSON readers and writers of the records in
// tool_params_services.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/tool_params_services.h"

QM_CODEC_COMPILE(models::GetEntityParams);
QM_CODEC_COMPILE(models::UpdateEntityFieldParams);
QM_CODEC_COMPILE(models::UpdateEntityNotesParams);
QM_CODEC_COMPILE(models::PreviewBugReportParams);
QM_CODEC_COMPILE(models::SubmitBugReportParams);
QM_CODEC_COMPILE(models::SendFavourParams);
QM_CODEC_COMPILE(models::SetFavourAsksParams);
QM_CODEC_COMPILE(models::ReadAppLogsParams);
QM_CODEC_COMPILE(models::EvalFrontendParams);
QM_CODEC_COMPILE(models::LocalLlmUnloadParams);
QM_CODEC_COMPILE(models::LocalLlmStatusParams);
QM_CODEC_COMPILE(models::VaultSyncParams);
