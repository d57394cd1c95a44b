// The one compiled copy of the JSON readers and writers of the records in
// config_settings.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/config_settings.h"

QM_CODEC_COMPILE(models::ProcessingPolicy);
QM_CODEC_COMPILE(models::AppFeatures);
QM_CODEC_COMPILE(models::FennickAsks);
QM_CODEC_COMPILE(models::LifeDomain);
