// The one compiled copy of the JSON readers and writers of the records in
// asset_frontmatter.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/asset_frontmatter.h"

QM_CODEC_COMPILE(models::VisibleLifeAssetItem);
