// The one compiled copy of the JSON readers and writers of the records in
// breadcrumb_trail.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/breadcrumb_trail.h"

QM_CODEC_COMPILE(models::Trail);
