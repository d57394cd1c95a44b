// The one compiled copy of the JSON readers and writers of the records in
// photo_records.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/photo_records.h"

QM_CODEC_COMPILE(models::ManifestLocation);
QM_CODEC_COMPILE(models::ManifestEntry);
QM_CODEC_COMPILE(models::PhotoAccessView);
QM_CODEC_COMPILE(models::GrantProbe);
QM_CODEC_COMPILE(models::ExploreQuery);
