// The one compiled copy of the JSON readers and writers of the records in
// round_records.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/round_records.h"

QM_CODEC_COMPILE(models::RoundDestination);
QM_CODEC_COMPILE(models::BasedOn);
