// The one compiled copy of the JSON readers and writers of the records in
// asset_progress.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/asset_progress.h"

QM_CODEC_COMPILE(models::AssetProgress);
