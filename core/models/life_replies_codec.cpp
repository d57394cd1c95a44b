// The one compiled copy of the JSON readers and writers of the records in
// life_replies.h, which every other file calls.
#include "core-lib/codec/codec_compile.h"
#include "core/models/life_replies.h"

QM_CODEC_COMPILE(models::FilmView);
QM_CODEC_COMPILE(models::FilmSetView);
QM_CODEC_COMPILE(models::EventPiece);
QM_CODEC_COMPILE(models::first_run::Waiting);
QM_CODEC_COMPILE(models::first_run::Answered);
