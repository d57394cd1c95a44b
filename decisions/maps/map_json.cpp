// The compiled readers and writers of the map records declared in map_json.h.
#include "decisions/maps/map_json.h"

QM_CODEC_INSTANTIATE(qm::decisions::maps::MapScreen);
QM_CODEC_INSTANTIATE(qm::decisions::maps::Summary);
