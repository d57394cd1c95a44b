// The one compiled copy of the JSON readers and writers of the records in
// breadcrumb_bodies.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/breadcrumb_bodies.h"

QM_CODEC_COMPILE(models::SyncBody);
QM_CODEC_COMPILE(models::ToggleBody);
QM_CODEC_COMPILE(models::PhoneHealthWorkout);
QM_CODEC_COMPILE(models::Span);
QM_CODEC_COMPILE(models::PhoneHealthDay);
QM_CODEC_COMPILE(models::PhoneHealthBody);
