// The one compiled copy of the JSON readers and writers of the records in
// life_person.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/life_person.h"

QM_CODEC_COMPILE(models::Person);
QM_CODEC_COMPILE(models::LifePerson);
