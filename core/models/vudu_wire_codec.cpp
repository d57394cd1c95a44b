// The one compiled copy of the JSON readers and writers of the records in
// vudu_wire.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/vudu_wire.h"

QM_CODEC_COMPILE(models::ReadySignal);
QM_CODEC_COMPILE(models::LoadModelRequest);
QM_CODEC_COMPILE(models::VuduProgress);
QM_CODEC_COMPILE(models::VuduSegment);
QM_CODEC_COMPILE(models::VuduResult);
QM_CODEC_COMPILE(models::VuduError);
