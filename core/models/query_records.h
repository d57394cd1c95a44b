// The records that routes read from the query string of their URL
// (codec::read_from_query): keys matched exactly, unknown keys skipped, a key
// given twice refused; a text takes its value as it stands (an empty value is
// an empty text), a boolean only "true" or "false".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/describe.h"

namespace qm::models {

// GET /life/pieces and GET /life/pieces/back.
struct PeriodQuery {
  std::string period;
  friend bool operator==(const PeriodQuery&, const PeriodQuery&) = default;
};

// GET /life/onthis.
struct OnThisQuery {
  std::optional<std::string> date;
  std::optional<std::string> time;
  std::optional<std::string> slots;
  friend bool operator==(const OnThisQuery&, const OnThisQuery&) = default;
};

// GET /life/map/view.
struct MapViewQuery {
  std::optional<std::string> view;
  std::optional<std::string> locale;
  std::optional<std::string> focus;
  std::optional<bool> screen;
  friend bool operator==(const MapViewQuery&, const MapViewQuery&) = default;
};

// GET /life/map/person.
struct MapPersonQuery {
  std::string slug;
  friend bool operator==(const MapPersonQuery&, const MapPersonQuery&) = default;
};

// GET /breadcrumbs/trails/setup-note.
struct TrailKindQuery {
  std::string kind;
  friend bool operator==(const TrailKindQuery&, const TrailKindQuery&) = default;
};

// GET /life/month-timeline.
struct MonthQuery {
  std::string month;
  friend bool operator==(const MonthQuery&, const MonthQuery&) = default;
};

// GET /logs: lines of each log's tail.
struct LogsQuery {
  std::optional<std::uint64_t> lines;
  friend bool operator==(const LogsQuery&, const LogsQuery&) = default;
};

// The lines GET /logs returns: 200 when not asked, else clamped to 10..5000.
std::uint64_t log_tail_lines(const LogsQuery& query);

// GET /dreamer/sessions/pane.
struct PaneQuery {
  std::string name;
  friend bool operator==(const PaneQuery&, const PaneQuery&) = default;
};

// POST /questions/attachment (the attachment is the body).
struct AttachmentQuery {
  std::string card;
  std::string name;
  friend bool operator==(const AttachmentQuery&, const AttachmentQuery&) = default;
};

// POST /transcriptions/record (the recording is the body).
struct RecordingQuery {
  std::string ext = "m4a";
  bool ephemeral = false;
  std::optional<std::string> clip;
  std::optional<std::string> captured_at;
  std::optional<std::string> answers;
  std::optional<std::string> language;
  friend bool operator==(const RecordingQuery&, const RecordingQuery&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::PeriodQuery> =
    record<models::PeriodQuery>("PeriodQuery", field(&models::PeriodQuery::period, "period"));
template <>
inline constexpr auto describe<models::OnThisQuery> =
    record<models::OnThisQuery>("OnThisQuery", field(&models::OnThisQuery::date, "date"),
                                field(&models::OnThisQuery::time, "time"), field(&models::OnThisQuery::slots, "slots"));
template <>
inline constexpr auto describe<models::MapViewQuery> = record<models::MapViewQuery>(
    "MapViewQuery", field(&models::MapViewQuery::view, "view"), field(&models::MapViewQuery::locale, "locale"),
    field(&models::MapViewQuery::focus, "focus"), field(&models::MapViewQuery::screen, "screen"));
template <>
inline constexpr auto describe<models::MapPersonQuery> =
    record<models::MapPersonQuery>("MapPersonQuery", field(&models::MapPersonQuery::slug, "slug"));
template <>
inline constexpr auto describe<models::TrailKindQuery> =
    record<models::TrailKindQuery>("TrailKindQuery", field(&models::TrailKindQuery::kind, "kind"));
template <>
inline constexpr auto describe<models::MonthQuery> =
    record<models::MonthQuery>("MonthQuery", field(&models::MonthQuery::month, "month"));
template <>
inline constexpr auto describe<models::LogsQuery> =
    record<models::LogsQuery>("LogsQuery", field(&models::LogsQuery::lines, "lines"));
template <>
inline constexpr auto describe<models::PaneQuery> = record<models::PaneQuery>("PaneQuery",
                                                                              field(&models::PaneQuery::name, "name"));
template <>
inline constexpr auto describe<models::AttachmentQuery> =
    record<models::AttachmentQuery>("AttachmentQuery", field(&models::AttachmentQuery::card, "card"),
                                    field(&models::AttachmentQuery::name, "name").defaulted());
template <>
inline constexpr auto describe<models::RecordingQuery> = record<models::RecordingQuery>(
    "RecordingQuery", field(&models::RecordingQuery::ext, "ext").defaulted([] { return std::string("m4a"); }),
    field(&models::RecordingQuery::ephemeral, "ephemeral").defaulted(), field(&models::RecordingQuery::clip, "clip"),
    field(&models::RecordingQuery::captured_at, "captured_at"), field(&models::RecordingQuery::answers, "answers"),
    field(&models::RecordingQuery::language, "language"));
QM_CODEC_COMPILED_ONCE(models::PeriodQuery);
QM_CODEC_COMPILED_ONCE(models::OnThisQuery);
QM_CODEC_COMPILED_ONCE(models::MapViewQuery);
QM_CODEC_COMPILED_ONCE(models::MapPersonQuery);
QM_CODEC_COMPILED_ONCE(models::TrailKindQuery);
QM_CODEC_COMPILED_ONCE(models::MonthQuery);
QM_CODEC_COMPILED_ONCE(models::LogsQuery);
QM_CODEC_COMPILED_ONCE(models::PaneQuery);
QM_CODEC_COMPILED_ONCE(models::AttachmentQuery);
QM_CODEC_COMPILED_ONCE(models::RecordingQuery);

}  // namespace qm::codec
