// The one compiled copy of the JSON readers and writers of the records in
// growth_plan.h, which every other file calls.
#include "codec/codec_compile.h"
#include "decisions/maps/growth_plan.h"
#include "decisions/maps/map_json.h"  // the problems' form

QM_CODEC_COMPILE(plan_json::Bet);
QM_CODEC_COMPILE(plan_json::SectorPlan);
QM_CODEC_COMPILE(plan_json::ReviewDue);
QM_CODEC_COMPILE(plan_json::Plan);
