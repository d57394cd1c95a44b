// The one compiled copy of the JSON readers and writers of the records in
// check_result.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/check_result.h"

QM_CODEC_COMPILE(models::CheckResult);
