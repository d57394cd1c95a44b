// The one compiled copy of the JSON readers and writers of the records in
// tool_params_media.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/tool_params_media.h"

QM_CODEC_COMPILE(models::AttachPhotoParams);
QM_CODEC_COMPILE(models::AttachPhotosParams);
QM_CODEC_COMPILE(models::ExportAssetParams);
QM_CODEC_COMPILE(models::RevealInPhotosParams);
QM_CODEC_COMPILE(models::RequestCaptionsParams);
QM_CODEC_COMPILE(models::OpenTranscriptionParams);
QM_CODEC_COMPILE(models::ExplorePathParams);
QM_CODEC_COMPILE(models::FindVaultFilesParams);
QM_CODEC_COMPILE(models::ParseTslogParams);
QM_CODEC_COMPILE(models::RenderFilmParams);
