// The one compiled copy of the JSON readers and writers of the records in
// calendar_event.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/calendar_event.h"

QM_CODEC_COMPILE(models::CalendarEvent);
