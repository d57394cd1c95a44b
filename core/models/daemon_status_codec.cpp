// The one compiled copy of the JSON readers and writers of the records in
// daemon_status.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/daemon_status.h"

QM_CODEC_COMPILE(models::DaemonStatus);
