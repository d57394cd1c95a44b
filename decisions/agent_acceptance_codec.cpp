// The one compiled copy of the JSON readers and writers of the records in
// agent_acceptance.h, which every other file calls.
#include "codec/codec_compile.h"
#include "decisions/agent_acceptance.h"

QM_CODEC_COMPILE(decisions::AcceptanceRecord);
