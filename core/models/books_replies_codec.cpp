// The one compiled copy of the JSON readers and writers of the records in
// books_replies.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/books_replies.h"

QM_CODEC_COMPILE(models::FavourAskReply);
QM_CODEC_COMPILE(models::WeekView);
QM_CODEC_COMPILE(models::DemoVaultReply);
