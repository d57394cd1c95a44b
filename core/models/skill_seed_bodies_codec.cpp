// The one compiled copy of the JSON readers and writers of the records in
// skill_seed_bodies.h, which every other file calls.
#include "core-lib/codec/codec_compile.h"
#include "core/models/skill_seed_bodies.h"

QM_CODEC_COMPILE(models::ShapeBody);
