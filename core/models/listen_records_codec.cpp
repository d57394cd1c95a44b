// The one compiled copy of the JSON readers and writers of the records in
// listen_records.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/listen_records.h"

QM_CODEC_COMPILE(models::ListenRequest);
QM_CODEC_COMPILE(models::listen::CreateBody);
QM_CODEC_COMPILE(models::listen::Reply);
QM_CODEC_COMPILE(models::listen::WaitQuery);
QM_CODEC_COMPILE(models::listen::CancelQuery);
QM_CODEC_COMPILE(models::listen::AudioQuery);
