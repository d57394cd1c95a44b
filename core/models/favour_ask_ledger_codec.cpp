// The one compiled copy of the JSON readers and writers of the records in
// favour_ask_ledger.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/favour_ask_ledger.h"

QM_CODEC_COMPILE(models::AskEntry);
QM_CODEC_COMPILE(models::AskLedger);
