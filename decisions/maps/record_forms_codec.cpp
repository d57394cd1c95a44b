// The one compiled copy of the JSON readers and writers of the records in
// record_forms.h, which every other file calls.
#include "codec/codec_compile.h"
#include "decisions/maps/record_forms.h"

QM_CODEC_COMPILE(Checked);
QM_CODEC_COMPILE(Doubt);
QM_CODEC_COMPILE(PassOutput);
QM_CODEC_COMPILE(Message);
QM_CODEC_COMPILE(Workspace);
