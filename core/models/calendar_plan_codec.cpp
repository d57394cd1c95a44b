// The one compiled copy of the JSON readers and writers of the records in
// calendar_plan.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/calendar_plan.h"

QM_CODEC_COMPILE(models::CalendarPlan);
