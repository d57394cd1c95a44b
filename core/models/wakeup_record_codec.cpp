// The one compiled copy of the JSON readers and writers of the records in
// wakeup_record.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/wakeup_record.h"

QM_CODEC_COMPILE(models::Wakeup);
