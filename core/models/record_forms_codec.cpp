// The one compiled copy of the JSON readers and writers of the records in
// record_forms.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/record_forms.h"

QM_CODEC_COMPILE(models::GpuCompletion);
