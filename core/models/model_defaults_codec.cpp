// The one compiled copy of the JSON readers and writers of the records in
// model_defaults.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/model_defaults.h"

QM_CODEC_COMPILE(models::ModelDefaults);
