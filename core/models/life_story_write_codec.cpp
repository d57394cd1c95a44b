// The one compiled copy of the JSON writers of the records in life_story.h.
#include "codec/codec_compile.h"
#include "core/models/life_story.h"

QM_CODEC_COMPILE_WRITERS(models::MonthPerson);
QM_CODEC_COMPILE_WRITERS(models::LifeNoteSummary);
QM_CODEC_COMPILE_WRITERS(models::LifeNoteDetail);
QM_CODEC_COMPILE_WRITERS(models::LifeYear);
QM_CODEC_COMPILE_WRITERS(models::MonthsListing);
QM_CODEC_COMPILE_WRITERS(models::YearsListing);
QM_CODEC_COMPILE_WRITERS(models::PieceCounts);
QM_CODEC_COMPILE_WRITERS(models::LifePiece);
QM_CODEC_COMPILE_WRITERS(models::TrailStep);
QM_CODEC_COMPILE_WRITERS(models::PhotoTaken);
QM_CODEC_COMPILE_WRITERS(models::LifePiecesView);
QM_CODEC_COMPILE_WRITERS(models::PieceRow);
QM_CODEC_COMPILE_WRITERS(models::MinuteItem);
QM_CODEC_COMPILE_WRITERS(models::OnThisDayYear);
QM_CODEC_COMPILE_WRITERS(models::OnThisDayView);
QM_CODEC_COMPILE_WRITERS(models::OnThisDayQuery);
QM_CODEC_COMPILE_WRITERS(models::LifePeopleView);
QM_CODEC_COMPILE_WRITERS(models::TimelineGap);
QM_CODEC_COMPILE_WRITERS(models::TimelineDay);
QM_CODEC_COMPILE_WRITERS(models::MonthTimeline);
QM_CODEC_COMPILE_WRITERS(models::PieceTrail);
QM_CODEC_COMPILE_WRITERS(models::SinceLine);
QM_CODEC_COMPILE_WRITERS(models::QuestionLine);
QM_CODEC_COMPILE_WRITERS(models::PiecesBackView);
QM_CODEC_COMPILE_WRITERS(models::MonthTimelineQuery);
