// The one compiled copy of the JSON readers and writers of the records in
// tool_params_settings.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/tool_params_settings.h"

QM_CODEC_COMPILE(models::UpdateConfigParams);
QM_CODEC_COMPILE(models::SetLanguageParams);
QM_CODEC_COMPILE(models::CreateIdentityParams);
QM_CODEC_COMPILE(models::SetActiveIdentityParams);
QM_CODEC_COMPILE(models::AddCloudSourceParams);
QM_CODEC_COMPILE(models::McpPartitionInput);
QM_CODEC_COMPILE(models::AddDeviceSourceParams);
QM_CODEC_COMPILE(models::RemoveSourceParams);
