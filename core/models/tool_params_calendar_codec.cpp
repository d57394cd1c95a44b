// The one compiled copy of the JSON readers and writers of the records in
// tool_params_calendar.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/tool_params_calendar.h"

QM_CODEC_COMPILE(models::WeekAheadCalendarParams);
QM_CODEC_COMPILE(models::MonthTimelineParams);
