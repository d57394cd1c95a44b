// The one compiled copy of the JSON readers and writers of the records in
// review_request.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/review_request.h"

QM_CODEC_COMPILE(models::ReviewRequest);
