// The one compiled copy of the JSON text readers of the records in life_story.h,
// which every other file calls. The value readers and the writers are in
// life_story_value_codec.cpp and life_story_write_codec.cpp, compiled side by side.
#include "codec/codec_compile.h"
#include "core/models/life_story.h"

QM_CODEC_COMPILE_TEXT_READER(models::MonthPerson);
QM_CODEC_COMPILE_TEXT_READER(models::LifeNoteSummary);
QM_CODEC_COMPILE_TEXT_READER(models::LifeNoteDetail);
QM_CODEC_COMPILE_TEXT_READER(models::LifeYear);
QM_CODEC_COMPILE_TEXT_READER(models::MonthsListing);
QM_CODEC_COMPILE_TEXT_READER(models::YearsListing);
QM_CODEC_COMPILE_TEXT_READER(models::PieceCounts);
QM_CODEC_COMPILE_TEXT_READER(models::LifePiece);
QM_CODEC_COMPILE_TEXT_READER(models::TrailStep);
QM_CODEC_COMPILE_TEXT_READER(models::PhotoTaken);
QM_CODEC_COMPILE_TEXT_READER(models::LifePiecesView);
QM_CODEC_COMPILE_TEXT_READER(models::PieceRow);
QM_CODEC_COMPILE_TEXT_READER(models::MinuteItem);
QM_CODEC_COMPILE_TEXT_READER(models::OnThisDayYear);
QM_CODEC_COMPILE_TEXT_READER(models::OnThisDayView);
QM_CODEC_COMPILE_TEXT_READER(models::OnThisDayQuery);
QM_CODEC_COMPILE_TEXT_READER(models::LifePeopleView);
QM_CODEC_COMPILE_TEXT_READER(models::TimelineGap);
QM_CODEC_COMPILE_TEXT_READER(models::TimelineDay);
QM_CODEC_COMPILE_TEXT_READER(models::MonthTimeline);
QM_CODEC_COMPILE_TEXT_READER(models::PieceTrail);
QM_CODEC_COMPILE_TEXT_READER(models::SinceLine);
QM_CODEC_COMPILE_TEXT_READER(models::QuestionLine);
QM_CODEC_COMPILE_TEXT_READER(models::PiecesBackView);
QM_CODEC_COMPILE_TEXT_READER(models::MonthTimelineQuery);
