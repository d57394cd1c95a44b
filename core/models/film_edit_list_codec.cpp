// The one compiled copy of the JSON readers and writers of the records in
// film_edit_list.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/film_edit_list.h"

QM_CODEC_COMPILE(models::Card);
QM_CODEC_COMPILE(models::Shot);
QM_CODEC_COMPILE(models::Edl);
