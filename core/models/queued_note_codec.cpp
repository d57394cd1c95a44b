// The one compiled copy of the JSON readers and writers of the records in
// queued_note.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/queued_note.h"

QM_CODEC_COMPILE(models::QueuedNote);
