// The one compiled copy of the JSON writers of the records in map_json.h.
#include "codec/codec_compile.h"
#include "decisions/maps/map_json.h"

QM_CODEC_COMPILE_WRITERS(maps_json::Citation);
QM_CODEC_COMPILE_WRITERS(maps_json::LogLine);
QM_CODEC_COMPILE_WRITERS(maps_json::MapDoubt);
QM_CODEC_COMPILE_WRITERS(maps_json::Ring);
QM_CODEC_COMPILE_WRITERS(maps_json::Market);
QM_CODEC_COMPILE_WRITERS(maps_json::Lede);
QM_CODEC_COMPILE_WRITERS(maps_json::Count);
QM_CODEC_COMPILE_WRITERS(maps_json::Money);
QM_CODEC_COMPILE_WRITERS(maps_json::Cell);
QM_CODEC_COMPILE_WRITERS(maps_json::Placement);
QM_CODEC_COMPILE_WRITERS(maps_json::PathIn);
QM_CODEC_COMPILE_WRITERS(maps_json::PlacedParty);
QM_CODEC_COMPILE_WRITERS(maps_json::Problem);
QM_CODEC_COMPILE_WRITERS(maps_json::Summary);
QM_CODEC_COMPILE_WRITERS(maps_json::Due);
QM_CODEC_COMPILE_WRITERS(maps_json::Quiet);
QM_CODEC_COMPILE_WRITERS(maps_json::Move);
QM_CODEC_COMPILE_WRITERS(maps_json::SectorFlow);
QM_CODEC_COMPILE_WRITERS(maps_json::Movement);
QM_CODEC_COMPILE_WRITERS(maps_json::NextAction);
QM_CODEC_COMPILE_WRITERS(maps_json::Board);
QM_CODEC_COMPILE_WRITERS(maps_json::MapScreen);
