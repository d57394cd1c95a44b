// The one compiled copy of the JSON readers and writers of the records in
// held_round.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/held_round.h"

QM_CODEC_COMPILE(models::HeldRound);
