// The one compiled copy of the JSON text readers of the records in map_json.h,
// which every other file calls. The value readers and the writers are in
// map_json_value_codec.cpp and map_json_write_codec.cpp, compiled side by side.
#include "codec/codec_compile.h"
#include "decisions/maps/map_json.h"

QM_CODEC_COMPILE_TEXT_READER(maps_json::Citation);
QM_CODEC_COMPILE_TEXT_READER(maps_json::LogLine);
QM_CODEC_COMPILE_TEXT_READER(maps_json::MapDoubt);
QM_CODEC_COMPILE_TEXT_READER(maps_json::Ring);
QM_CODEC_COMPILE_TEXT_READER(maps_json::Market);
QM_CODEC_COMPILE_TEXT_READER(maps_json::Lede);
QM_CODEC_COMPILE_TEXT_READER(maps_json::Count);
QM_CODEC_COMPILE_TEXT_READER(maps_json::Money);
QM_CODEC_COMPILE_TEXT_READER(maps_json::Cell);
QM_CODEC_COMPILE_TEXT_READER(maps_json::Placement);
QM_CODEC_COMPILE_TEXT_READER(maps_json::PathIn);
QM_CODEC_COMPILE_TEXT_READER(maps_json::PlacedParty);
QM_CODEC_COMPILE_TEXT_READER(maps_json::Problem);
QM_CODEC_COMPILE_TEXT_READER(maps_json::Summary);
QM_CODEC_COMPILE_TEXT_READER(maps_json::Due);
QM_CODEC_COMPILE_TEXT_READER(maps_json::Quiet);
QM_CODEC_COMPILE_TEXT_READER(maps_json::Move);
QM_CODEC_COMPILE_TEXT_READER(maps_json::SectorFlow);
QM_CODEC_COMPILE_TEXT_READER(maps_json::Movement);
QM_CODEC_COMPILE_TEXT_READER(maps_json::NextAction);
QM_CODEC_COMPILE_TEXT_READER(maps_json::Board);
QM_CODEC_COMPILE_TEXT_READER(maps_json::MapScreen);
