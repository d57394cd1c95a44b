// The timeline's records as the index reads them and the export writes them:
// one entry (`TimelineItem`), the counts of a year and its weeks (`YearBand`,
// `WeekCounts`), the archive's totals (`TimelineStats`) and the whole export
// (`TimelineData`, written indented in field order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

// One entry of the timeline. Field order is the key order of its JSON form.
struct TimelineItem {
  std::string id;
  std::string type;
  std::string date;            // local day "YYYY-MM-DD", or "unknown"
  std::int64_t timestamp = 0;  // milliseconds since 1970, 0 when unknown
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> transcription;
  std::optional<std::string> file_path;
  bool processed = false;
  std::string status;
  std::optional<std::string> photo_uuid;
  std::optional<std::string> caption;
  std::optional<std::string> caption_error;
  std::optional<std::string> transcription_error;
  std::optional<std::string> media_type;
  std::optional<std::string> visual_status;
  std::optional<std::string> audio_status;
  std::optional<std::string> review_status;
  std::optional<std::string> reviewed_at;
  std::optional<std::string> detected_origin;
  std::optional<std::string> original_filename;
  std::optional<std::string> intent;
  std::optional<std::string> intent_notes;
  std::optional<std::vector<std::string>> life_domains;
  std::optional<bool> is_favorite;
  std::optional<bool> is_hidden;
  std::optional<std::string> identity_id;
  std::optional<std::string> identity_name;
  bool is_from_current_identity = true;
  bool is_accessible = true;
  std::optional<std::string> source_file;
  std::optional<std::string> voice_source;
  std::optional<std::string> source_file_xxhash;
  std::optional<bool> transcript_only;
  std::optional<std::string> why_captured;
  std::optional<std::string> transcription_language;
  std::optional<std::string> language_override;
  std::optional<double> transcription_elapsed_secs;
  std::optional<std::vector<std::string>> people;
  std::optional<std::string> location_name;
  std::optional<std::string> locality;
  std::optional<std::vector<std::string>> albums;

  friend bool operator==(const TimelineItem&, const TimelineItem&) = default;
};

// Counts of one week slot; field order is its JSON key order.
struct WeekCounts {
  std::int64_t total = 0;
  std::int64_t photos = 0;
  std::int64_t videos = 0;
  std::int64_t voice_memos = 0;
  std::int64_t time_sessions = 0;  // always 0: time entries are not counted
  std::int64_t processed = 0;

  friend bool operator==(const WeekCounts&, const WeekCounts&) = default;
};

inline constexpr int kWeekSlots = 52;

// One calendar year (UTC) of dated items; field order is its JSON key order.
struct YearBand {
  std::int32_t year = 0;
  std::int64_t total_assets = 0;
  std::int64_t processed_assets = 0;
  std::int64_t total_photos = 0;
  std::int64_t total_videos = 0;
  std::int64_t total_voice_memos = 0;
  std::int64_t total_time_sessions = 0;
  std::string earliest_date;  // UTC day "YYYY-MM-DD", empty when unknown
  std::string latest_date;
  // Slot i holds the week that SQLite's %W numbers i (week 0 runs up to the
  // year's first Monday); weeks 52 and 53 fall in no slot and count only in
  // the year's totals.
  std::vector<WeekCounts> weeks;
  std::optional<std::string> currently_processing_month;

  friend bool operator==(const YearBand&, const YearBand&) = default;
};

// The archive's totals; field order is its JSON key order.
struct TimelineStats {
  std::uint64_t photos_total = 0;
  std::uint64_t photos_processed = 0;
  std::uint64_t photos_failed = 0;
  std::uint64_t voice_memos_total = 0;
  std::uint64_t voice_memos_processed = 0;
  std::uint64_t voice_memos_failed = 0;
  std::uint64_t videos_total = 0;
  std::uint64_t videos_processed = 0;
  std::uint64_t videos_failed = 0;
  std::uint64_t time_sessions_total = 0;
  std::uint64_t breadcrumbs_total = 0;
  std::vector<YearBand> year_bands;
  std::uint64_t app_recorded_total = 0;
  std::uint64_t app_recorded_pending = 0;
  std::uint64_t app_recorded_failed = 0;
  std::uint64_t media_folder_total = 0;
  std::uint64_t media_folder_pending = 0;
  std::uint64_t media_folder_failed = 0;
  std::uint64_t apple_voice_memos_total = 0;
  std::uint64_t apple_voice_memos_pending = 0;
  std::uint64_t apple_voice_memos_failed = 0;
  std::uint64_t videos_pending = 0;
  std::uint64_t unreviewed_count = 0;
  std::uint64_t reviewed_count = 0;
  std::uint64_t skipped_count = 0;
  friend bool operator==(const TimelineStats&, const TimelineStats&) = default;
};

// The export of the timeline: the items, the totals and how many items matched.
struct TimelineData {
  std::vector<TimelineItem> items;
  TimelineStats stats;
  std::uint64_t total_count = 0;
  friend bool operator==(const TimelineData&, const TimelineData&) = default;
};

}  // namespace qm::models

namespace qm::codec {
// The JSON form: absent values of the fields up to `audio_status` are written
// as null, the later optional ones are left out.
template <>
inline constexpr auto describe<models::TimelineItem> = record<models::TimelineItem>(
    "TimelineItem", field(&models::TimelineItem::id, "id"), field(&models::TimelineItem::type, "type"),
    field(&models::TimelineItem::date, "date"), field(&models::TimelineItem::timestamp, "timestamp"),
    field(&models::TimelineItem::title, "title"), field(&models::TimelineItem::description, "description"),
    field(&models::TimelineItem::transcription, "transcription"), field(&models::TimelineItem::file_path, "file_path"),
    field(&models::TimelineItem::processed, "processed"), field(&models::TimelineItem::status, "status"),
    field(&models::TimelineItem::photo_uuid, "photo_uuid"), field(&models::TimelineItem::caption, "caption"),
    field(&models::TimelineItem::caption_error, "caption_error"),
    field(&models::TimelineItem::transcription_error, "transcription_error"),
    field(&models::TimelineItem::media_type, "media_type"),
    field(&models::TimelineItem::visual_status, "visual_status"),
    field(&models::TimelineItem::audio_status, "audio_status"),
    field(&models::TimelineItem::review_status, "review_status").omit_if_none(),
    field(&models::TimelineItem::reviewed_at, "reviewed_at").omit_if_none(),
    field(&models::TimelineItem::detected_origin, "detected_origin").omit_if_none(),
    field(&models::TimelineItem::original_filename, "original_filename").omit_if_none(),
    field(&models::TimelineItem::intent, "intent").omit_if_none(),
    field(&models::TimelineItem::intent_notes, "intent_notes").omit_if_none(),
    field(&models::TimelineItem::life_domains, "life_domains").omit_if_none(),
    field(&models::TimelineItem::is_favorite, "is_favorite").omit_if_none(),
    field(&models::TimelineItem::is_hidden, "is_hidden").omit_if_none(),
    field(&models::TimelineItem::identity_id, "identity_id").omit_if_none(),
    field(&models::TimelineItem::identity_name, "identity_name").omit_if_none(),
    field(&models::TimelineItem::is_from_current_identity, "is_from_current_identity"),
    field(&models::TimelineItem::is_accessible, "is_accessible"),
    field(&models::TimelineItem::source_file, "source_file").omit_if_none(),
    field(&models::TimelineItem::voice_source, "voice_source").omit_if_none(),
    field(&models::TimelineItem::source_file_xxhash, "source_file_xxhash").omit_if_none(),
    field(&models::TimelineItem::transcript_only, "transcript_only").omit_if_none(),
    field(&models::TimelineItem::why_captured, "why_captured").omit_if_none(),
    field(&models::TimelineItem::transcription_language, "transcription_language").omit_if_none(),
    field(&models::TimelineItem::language_override, "language_override").omit_if_none(),
    field(&models::TimelineItem::transcription_elapsed_secs, "transcription_elapsed_secs").omit_if_none(),
    field(&models::TimelineItem::people, "people").omit_if_none(),
    field(&models::TimelineItem::location_name, "location_name").omit_if_none(),
    field(&models::TimelineItem::locality, "locality").omit_if_none(),
    field(&models::TimelineItem::albums, "albums").omit_if_none());

template <>
inline constexpr auto describe<models::WeekCounts> = record<models::WeekCounts>(
    "WeekCounts", field(&models::WeekCounts::total, "total"), field(&models::WeekCounts::photos, "photos"),
    field(&models::WeekCounts::videos, "videos"), field(&models::WeekCounts::voice_memos, "voice_memos"),
    field(&models::WeekCounts::time_sessions, "time_sessions"), field(&models::WeekCounts::processed, "processed"));

template <>
inline constexpr auto describe<models::YearBand> = record<models::YearBand>(
    "YearBand", field(&models::YearBand::year, "year"), field(&models::YearBand::total_assets, "total_assets"),
    field(&models::YearBand::processed_assets, "processed_assets"),
    field(&models::YearBand::total_photos, "total_photos"), field(&models::YearBand::total_videos, "total_videos"),
    field(&models::YearBand::total_voice_memos, "total_voice_memos"),
    field(&models::YearBand::total_time_sessions, "total_time_sessions"),
    field(&models::YearBand::earliest_date, "earliest_date"), field(&models::YearBand::latest_date, "latest_date"),
    field(&models::YearBand::weeks, "weeks"),
    field(&models::YearBand::currently_processing_month, "currently_processing_month"));

#define QM_STATS_FIELD(name) field(&models::TimelineStats::name, #name)
template <>
inline constexpr auto describe<models::TimelineStats> = record<models::TimelineStats>(
    "TimelineStats", QM_STATS_FIELD(photos_total), QM_STATS_FIELD(photos_processed), QM_STATS_FIELD(photos_failed),
    QM_STATS_FIELD(voice_memos_total), QM_STATS_FIELD(voice_memos_processed), QM_STATS_FIELD(voice_memos_failed),
    QM_STATS_FIELD(videos_total), QM_STATS_FIELD(videos_processed), QM_STATS_FIELD(videos_failed),
    QM_STATS_FIELD(time_sessions_total), QM_STATS_FIELD(breadcrumbs_total), QM_STATS_FIELD(year_bands),
    QM_STATS_FIELD(app_recorded_total), QM_STATS_FIELD(app_recorded_pending), QM_STATS_FIELD(app_recorded_failed),
    QM_STATS_FIELD(media_folder_total), QM_STATS_FIELD(media_folder_pending), QM_STATS_FIELD(media_folder_failed),
    QM_STATS_FIELD(apple_voice_memos_total), QM_STATS_FIELD(apple_voice_memos_pending),
    QM_STATS_FIELD(apple_voice_memos_failed), QM_STATS_FIELD(videos_pending), QM_STATS_FIELD(unreviewed_count),
    QM_STATS_FIELD(reviewed_count), QM_STATS_FIELD(skipped_count));
#undef QM_STATS_FIELD

template <>
inline constexpr auto describe<models::TimelineData> = record<models::TimelineData>(
    "TimelineData", field(&models::TimelineData::items, "items"), field(&models::TimelineData::stats, "stats"),
    field(&models::TimelineData::total_count, "total_count"));
QM_CODEC_COMPILED_ONCE(models::TimelineItem);
QM_CODEC_COMPILED_ONCE(models::WeekCounts);
QM_CODEC_COMPILED_ONCE(models::YearBand);
QM_CODEC_COMPILED_ONCE(models::TimelineStats);
QM_CODEC_COMPILED_ONCE(models::TimelineData);

}  // namespace qm::codec
