// The one compiled copy of the JSON readers and writers of the records in
// entity_bodies.h, which every other file calls.
#include "core-lib/codec/codec_compile.h"
#include "core/models/entity_bodies.h"

QM_CODEC_COMPILE(models::EntityFieldBody);
QM_CODEC_COMPILE(models::EntityNotesBody);
