// The one compiled copy of the JSON readers and writers of the records in
// film_set.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/film_set.h"

QM_CODEC_COMPILE(models::Film);
QM_CODEC_COMPILE(models::FilmSet);
