// The one compiled copy of the JSON readers and writers of the records in
// service_texts.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/service_texts.h"

QM_CODEC_COMPILE(models::GeocodeResult);
