// The one compiled copy of the JSON readers and writers of the records in
// wacli_replies.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/wacli_replies.h"

QM_CODEC_COMPILE(models::WacliMessage);
QM_CODEC_COMPILE(models::WacliData);
QM_CODEC_COMPILE(models::WacliResponse);
