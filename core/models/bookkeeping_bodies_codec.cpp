// The one compiled copy of the JSON readers and writers of the records in
// bookkeeping_bodies.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/bookkeeping_bodies.h"

QM_CODEC_COMPILE(models::RunCloseBody);
QM_CODEC_COMPILE(models::RunStatusBody);
QM_CODEC_COMPILE(models::MaterialStatusBody);
QM_CODEC_COMPILE(models::CorrespondenceBody);
QM_CODEC_COMPILE(models::Facts);
QM_CODEC_COMPILE(models::FavourAskBody);
QM_CODEC_COMPILE(models::AskOutcomeBody);
QM_CODEC_COMPILE(models::AsksSilenceBody);
QM_CODEC_COMPILE(models::EditLine);
QM_CODEC_COMPILE(models::HelpListSaveBody);
QM_CODEC_COMPILE(models::HelpListSaveSent);
QM_CODEC_COMPILE(models::AddSetBody);
