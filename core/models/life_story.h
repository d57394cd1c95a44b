// Records of the life story as the daemon sends them: the month and year
// notes (summaries, full notes, the years overview), the pieces of a period
// and their views, on this day, the people listing and the month timeline.
// All are written, none read back, except the two query records.
//
//   std::string body = codec::to_json_text(view);   // keys in field order
//
// Optional values are written as null unless a field says it is left out.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "core/models/life_person.h"
#include "core/models/query_records.h"

namespace qm::models {

// One person named in a note's front-matter list "people".
struct MonthPerson {
  std::string name;
  std::optional<std::string> slug;
  std::optional<std::string> role;
  bool child = false;
  friend bool operator==(const MonthPerson&, const MonthPerson&) = default;
};

// A month or year note as listed.
struct LifeNoteSummary {
  std::string period;
  bool has_entry = false;
  std::optional<std::string> title;
  bool edited = false;
  std::vector<std::string> photos;
  std::optional<std::string> written_at;
  std::vector<MonthPerson> people;
  friend bool operator==(const LifeNoteSummary&, const LifeNoteSummary&) = default;
};

// A month or year note read in full: the summary's keys, then body and path.
struct LifeNoteDetail {
  LifeNoteSummary summary;  // its keys written in place
  std::string body;
  std::string path;
  friend bool operator==(const LifeNoteDetail&, const LifeNoteDetail&) = default;
};

// One year of the years overview: the year note's summary, then its months.
struct LifeYear {
  LifeNoteSummary summary;  // its keys written in place
  std::vector<LifeNoteSummary> months;
  friend bool operator==(const LifeYear&, const LifeYear&) = default;
};

struct MonthsListing {
  std::vector<LifeNoteSummary> months;
  std::string months_dir;
};

struct YearsListing {
  std::vector<LifeYear> years;
};

struct PieceCounts {
  std::uint64_t photos = 0;
  std::uint64_t memos = 0;
  friend bool operator==(const PieceCounts&, const PieceCounts&) = default;
};

// One piece of the story: the summary of a period's entry.
struct LifePiece {
  std::string slug;
  std::string kind;
  std::string label;
  std::optional<std::string> title;
  std::string start;
  std::string end;
  std::string status;
  std::optional<std::string> written_at;
  std::vector<std::string> photos;
  std::vector<MonthPerson> people;
  std::optional<std::string> excerpt;
  PieceCounts counts;
  std::optional<std::string> path;
  std::optional<std::string> rel;
  friend bool operator==(const LifePiece&, const LifePiece&) = default;
};

struct TrailStep {
  std::string slug;
  std::string label;
  friend bool operator==(const TrailStep&, const TrailStep&) = default;
};

struct PhotoTaken {
  std::int64_t at = 0;
  std::optional<std::string> name;  // left out when absent
  friend bool operator==(const PhotoTaken&, const PhotoTaken&) = default;
};

struct LifePiecesView {
  LifePiece piece;
  std::string story;
  std::vector<std::array<std::string, 2>> working;
  std::vector<TrailStep> trail;
  std::optional<std::string> parent;
  std::vector<LifePiece> children;
  std::map<std::string, std::string> clouds;
  std::map<std::string, std::vector<std::string>> copies;  // left out when empty
  std::map<std::string, PhotoTaken> taken;                 // left out when empty
};

// One row of a piece listing.
struct PieceRow {
  std::string label;
  std::string detail;
  std::optional<std::string> slug;
  friend bool operator==(const PieceRow&, const PieceRow&) = default;
};

// One capture of the on-this-day lists.
struct MinuteItem {
  std::string when;
  std::string slug;
  std::string kind;
  std::optional<std::string> uuid;
  std::optional<std::string> text;
  std::optional<std::string> place;
  std::optional<std::string> cloud;  // left out when absent
  friend bool operator==(const MinuteItem&, const MinuteItem&) = default;
};

using CaptureSlots = std::map<std::string, std::vector<MinuteItem>>;

struct OnThisDayYear {
  std::int32_t year = 0;
  std::string slug;
  std::string label;
  PieceCounts counts;
  std::vector<std::string> photos;
  std::optional<std::string> month_title;
  friend bool operator==(const OnThisDayYear&, const OnThisDayYear&) = default;
};

struct OnThisDayView {
  std::string date;
  std::string time;
  std::vector<OnThisDayYear> day;
  std::vector<MinuteItem> minute;
  std::map<std::string, std::string> clouds;
  std::optional<CaptureSlots> slots;  // left out when absent
};

struct OnThisDayQuery {
  std::optional<std::string> date;
  std::optional<std::string> time;
  std::optional<std::string> slots;
};

struct LifePeopleView {
  std::optional<LifePerson> me;
  std::vector<LifePerson> people;
};

// The month timeline: one month laid out by day and by hour.
struct TimelineGap {
  std::string from;
  std::string to;
  std::int64_t minutes = 0;
  std::vector<std::string> traces;
  friend bool operator==(const TimelineGap&, const TimelineGap&) = default;
};

struct TimelineDay {
  std::string date;
  std::string weekday;
  std::uint64_t photos = 0;
  std::uint64_t videos = 0;
  std::uint64_t voice_memos = 0;
  std::uint64_t work_log = 0;
  std::map<std::string, std::uint64_t> breadcrumbs;
  std::vector<std::string> places;
  std::optional<std::string> first;
  std::optional<std::string> last;
  std::string hours;
  std::vector<TimelineGap> gaps;
  friend bool operator==(const TimelineDay&, const TimelineDay&) = default;
};

struct MonthTimeline {
  std::string month;
  std::vector<TimelineDay> days;
  std::vector<std::string> empty_days;
  std::vector<std::string> sources_this_month;
  std::vector<std::string> not_connected;
  friend bool operator==(const MonthTimeline&, const MonthTimeline&) = default;
};

// The back of a piece: what its entry rests on and what came in since.
struct PieceTrail {
  std::string key;
  std::string label;
  std::uint64_t count = 0;
  std::optional<std::uint64_t> used;
  friend bool operator==(const PieceTrail&, const PieceTrail&) = default;
};

struct SinceLine {
  std::string what;
  std::optional<std::string> touches;
  friend bool operator==(const SinceLine&, const SinceLine&) = default;
};

struct QuestionLine {
  std::string slug;
  std::string question;
  std::string status;
  friend bool operator==(const QuestionLine&, const QuestionLine&) = default;
};

struct PiecesBackView {
  std::string slug;
  std::optional<std::string> written_at;
  bool based_on = false;
  std::vector<PieceTrail> trails;
  std::vector<SinceLine> since;
  std::vector<PieceRow> rows;
  std::string rows_title;
  std::vector<std::array<std::string, 2>> working;
  std::vector<QuestionLine> questions;
  std::vector<std::string> not_connected;
};

struct MonthTimelineQuery {
  std::string month;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::MonthPerson> = record<models::MonthPerson>(
    "MonthPerson", field(&models::MonthPerson::name, "name"), field(&models::MonthPerson::slug, "slug"),
    field(&models::MonthPerson::role, "role"), field(&models::MonthPerson::child, "child"));

template <>
inline constexpr auto describe<models::LifeNoteSummary> = record<models::LifeNoteSummary>(
    "LifeNoteSummary", field(&models::LifeNoteSummary::period, "period"),
    field(&models::LifeNoteSummary::has_entry, "has_entry"), field(&models::LifeNoteSummary::title, "title"),
    field(&models::LifeNoteSummary::edited, "edited"), field(&models::LifeNoteSummary::photos, "photos"),
    field(&models::LifeNoteSummary::written_at, "written_at"), field(&models::LifeNoteSummary::people, "people"));

template <>
inline constexpr auto describe<models::LifeNoteDetail> = record<models::LifeNoteDetail>(
    "LifeNoteDetail", field(&models::LifeNoteDetail::summary, "summary").flattened(),
    field(&models::LifeNoteDetail::body, "body"), field(&models::LifeNoteDetail::path, "path"));

template <>
inline constexpr auto describe<models::LifeYear> = record<models::LifeYear>(
    "LifeYear", field(&models::LifeYear::summary, "summary").flattened(), field(&models::LifeYear::months, "months"));

template <>
inline constexpr auto describe<models::MonthsListing> =
    record<models::MonthsListing>("MonthsListing", field(&models::MonthsListing::months, "months"),
                                  field(&models::MonthsListing::months_dir, "months_dir"));

template <>
inline constexpr auto describe<models::YearsListing> =
    record<models::YearsListing>("YearsListing", field(&models::YearsListing::years, "years"));

template <>
inline constexpr auto describe<models::PieceCounts> = record<models::PieceCounts>(
    "PieceCounts", field(&models::PieceCounts::photos, "photos"), field(&models::PieceCounts::memos, "memos"));

template <>
inline constexpr auto describe<models::LifePiece> = record<models::LifePiece>(
    "LifePiece", field(&models::LifePiece::slug, "slug"), field(&models::LifePiece::kind, "kind"),
    field(&models::LifePiece::label, "label"), field(&models::LifePiece::title, "title"),
    field(&models::LifePiece::start, "start"), field(&models::LifePiece::end, "end"),
    field(&models::LifePiece::status, "status"), field(&models::LifePiece::written_at, "written_at"),
    field(&models::LifePiece::photos, "photos"), field(&models::LifePiece::people, "people"),
    field(&models::LifePiece::excerpt, "excerpt"), field(&models::LifePiece::counts, "counts"),
    field(&models::LifePiece::path, "path"), field(&models::LifePiece::rel, "rel"));

template <>
inline constexpr auto describe<models::TrailStep> = record<models::TrailStep>(
    "TrailStep", field(&models::TrailStep::slug, "slug"), field(&models::TrailStep::label, "label"));

template <>
inline constexpr auto describe<models::PhotoTaken> = record<models::PhotoTaken>(
    "PhotoTaken", field(&models::PhotoTaken::at, "at"), field(&models::PhotoTaken::name, "name").omit_if_none());

template <>
inline constexpr auto describe<models::LifePiecesView> = record<models::LifePiecesView>(
    "LifePiecesView", field(&models::LifePiecesView::piece, "piece"), field(&models::LifePiecesView::story, "story"),
    field(&models::LifePiecesView::working, "working"), field(&models::LifePiecesView::trail, "trail"),
    field(&models::LifePiecesView::parent, "parent"), field(&models::LifePiecesView::children, "children"),
    field(&models::LifePiecesView::clouds, "clouds"),
    field(&models::LifePiecesView::copies, "copies").defaulted().omit_if_empty(),
    field(&models::LifePiecesView::taken, "taken").defaulted().omit_if_empty());

template <>
inline constexpr auto describe<models::PieceRow> = record<models::PieceRow>("PieceRow",
                                                                            field(&models::PieceRow::label, "label"),
                                                                            field(&models::PieceRow::detail, "detail"),
                                                                            field(&models::PieceRow::slug, "slug"));

template <>
inline constexpr auto describe<models::MinuteItem> = record<models::MinuteItem>(
    "MinuteItem", field(&models::MinuteItem::when, "when"), field(&models::MinuteItem::slug, "slug"),
    field(&models::MinuteItem::kind, "kind"), field(&models::MinuteItem::uuid, "uuid"),
    field(&models::MinuteItem::text, "text"), field(&models::MinuteItem::place, "place"),
    field(&models::MinuteItem::cloud, "cloud").omit_if_none());

template <>
inline constexpr auto describe<models::OnThisDayYear> = record<models::OnThisDayYear>(
    "OnThisDayYear", field(&models::OnThisDayYear::year, "year"), field(&models::OnThisDayYear::slug, "slug"),
    field(&models::OnThisDayYear::label, "label"), field(&models::OnThisDayYear::counts, "counts"),
    field(&models::OnThisDayYear::photos, "photos"), field(&models::OnThisDayYear::month_title, "month_title"));

template <>
inline constexpr auto describe<models::OnThisDayView> = record<models::OnThisDayView>(
    "OnThisDayView", field(&models::OnThisDayView::date, "date"), field(&models::OnThisDayView::time, "time"),
    field(&models::OnThisDayView::day, "day"), field(&models::OnThisDayView::minute, "minute"),
    field(&models::OnThisDayView::clouds, "clouds"), field(&models::OnThisDayView::slots, "slots").omit_if_none());

template <>
inline constexpr auto describe<models::OnThisDayQuery> =
    record<models::OnThisDayQuery>("OnThisDayQuery", field(&models::OnThisDayQuery::date, "date").defaulted(),
                                   field(&models::OnThisDayQuery::time, "time").defaulted(),
                                   field(&models::OnThisDayQuery::slots, "slots").defaulted());

template <>
inline constexpr auto describe<models::LifePeopleView> = record<models::LifePeopleView>(
    "LifePeopleView", field(&models::LifePeopleView::me, "me"), field(&models::LifePeopleView::people, "people"));

template <>
inline constexpr auto describe<models::TimelineGap> = record<models::TimelineGap>(
    "Gap", field(&models::TimelineGap::from, "from"), field(&models::TimelineGap::to, "to"),
    field(&models::TimelineGap::minutes, "minutes"), field(&models::TimelineGap::traces, "traces"));

template <>
inline constexpr auto describe<models::TimelineDay> = record<models::TimelineDay>(
    "Day", field(&models::TimelineDay::date, "date"), field(&models::TimelineDay::weekday, "weekday"),
    field(&models::TimelineDay::photos, "photos"), field(&models::TimelineDay::videos, "videos"),
    field(&models::TimelineDay::voice_memos, "voice_memos"), field(&models::TimelineDay::work_log, "work_log"),
    field(&models::TimelineDay::breadcrumbs, "breadcrumbs"), field(&models::TimelineDay::places, "places"),
    field(&models::TimelineDay::first, "first"), field(&models::TimelineDay::last, "last"),
    field(&models::TimelineDay::hours, "hours"), field(&models::TimelineDay::gaps, "gaps"));

template <>
inline constexpr auto describe<models::MonthTimeline> = record<models::MonthTimeline>(
    "MonthTimeline", field(&models::MonthTimeline::month, "month"), field(&models::MonthTimeline::days, "days"),
    field(&models::MonthTimeline::empty_days, "empty_days"),
    field(&models::MonthTimeline::sources_this_month, "sources_this_month"),
    field(&models::MonthTimeline::not_connected, "not_connected"));

template <>
inline constexpr auto describe<models::PieceTrail> = record<models::PieceTrail>(
    "PieceTrail", field(&models::PieceTrail::key, "key"), field(&models::PieceTrail::label, "label"),
    field(&models::PieceTrail::count, "count"), field(&models::PieceTrail::used, "used"));

template <>
inline constexpr auto describe<models::SinceLine> = record<models::SinceLine>(
    "SinceLine", field(&models::SinceLine::what, "what"), field(&models::SinceLine::touches, "touches"));

template <>
inline constexpr auto describe<models::QuestionLine> = record<models::QuestionLine>(
    "QuestionLine", field(&models::QuestionLine::slug, "slug"), field(&models::QuestionLine::question, "question"),
    field(&models::QuestionLine::status, "status"));

template <>
inline constexpr auto describe<models::PiecesBackView> = record<models::PiecesBackView>(
    "PiecesBackView", field(&models::PiecesBackView::slug, "slug"),
    field(&models::PiecesBackView::written_at, "written_at"), field(&models::PiecesBackView::based_on, "based_on"),
    field(&models::PiecesBackView::trails, "trails"), field(&models::PiecesBackView::since, "since"),
    field(&models::PiecesBackView::rows, "rows"), field(&models::PiecesBackView::rows_title, "rows_title"),
    field(&models::PiecesBackView::working, "working"), field(&models::PiecesBackView::questions, "questions"),
    field(&models::PiecesBackView::not_connected, "not_connected"));

template <>
inline constexpr auto describe<models::MonthTimelineQuery> =
    record<models::MonthTimelineQuery>("MonthTimelineQuery", field(&models::MonthTimelineQuery::month, "month"));

QM_CODEC_COMPILED_ONCE(models::MonthPerson);
QM_CODEC_COMPILED_ONCE(models::LifeNoteSummary);
QM_CODEC_COMPILED_ONCE(models::LifeNoteDetail);
QM_CODEC_COMPILED_ONCE(models::LifeYear);
QM_CODEC_COMPILED_ONCE(models::MonthsListing);
QM_CODEC_COMPILED_ONCE(models::YearsListing);
QM_CODEC_COMPILED_ONCE(models::PieceCounts);
QM_CODEC_COMPILED_ONCE(models::LifePiece);
QM_CODEC_COMPILED_ONCE(models::TrailStep);
QM_CODEC_COMPILED_ONCE(models::PhotoTaken);
QM_CODEC_COMPILED_ONCE(models::LifePiecesView);
QM_CODEC_COMPILED_ONCE(models::PieceRow);
QM_CODEC_COMPILED_ONCE(models::MinuteItem);
QM_CODEC_COMPILED_ONCE(models::OnThisDayYear);
QM_CODEC_COMPILED_ONCE(models::OnThisDayView);
QM_CODEC_COMPILED_ONCE(models::OnThisDayQuery);
QM_CODEC_COMPILED_ONCE(models::LifePeopleView);
QM_CODEC_COMPILED_ONCE(models::TimelineGap);
QM_CODEC_COMPILED_ONCE(models::TimelineDay);
QM_CODEC_COMPILED_ONCE(models::MonthTimeline);
QM_CODEC_COMPILED_ONCE(models::PieceTrail);
QM_CODEC_COMPILED_ONCE(models::SinceLine);
QM_CODEC_COMPILED_ONCE(models::QuestionLine);
QM_CODEC_COMPILED_ONCE(models::PiecesBackView);
QM_CODEC_COMPILED_ONCE(models::MonthTimelineQuery);

}  // namespace qm::codec
