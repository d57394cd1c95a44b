// What the index holds for a span of calendar days: timeline entries of the
// assets (photos, videos, voice memos, ...) and of the importers' breadcrumbs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/codec/describe.h"
#include "platform/error.h"

namespace qm::index {

class Connection;
class RegistryIndex;
class Statement;

// One entry of the timeline. Field order is the key order of its JSON form
// (declared at the end of this header).
struct TimelineItem {
  std::string id;
  std::string type;
  std::string date;  // local day "YYYY-MM-DD", or "unknown"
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

// The 22 item columns, in the order the item row mapping reads them. A query
// that feeds `read_timeline_item` selects exactly these.
inline constexpr std::string_view kTimelineItemColumns =
    "file_path, item_type, captured_at as captured_at_epoch, status, visual_status, audio_status, "
    "photo_uuid, media_type, is_favorite, is_hidden, caption, transcription, voice_source, identity_id, "
    "source_file, source_file_xxhash, life_domains, transcript_only, people, location_name, locality, albums";

// Items of every kind but time entries and breadcrumbs, newest capture first,
// optionally of one kind, of a span of local days (both included) and of one
// status, one page at a time.
Result<std::vector<TimelineItem>> get_items(RegistryIndex& index, std::uint32_t page, std::uint32_t page_size,
                                            const std::optional<std::string>& item_type,
                                            const std::optional<std::string>& start_date,
                                            const std::optional<std::string>& end_date,
                                            const std::optional<std::string>& status);

// Breadcrumb entries of a span of local days, newest first. Rows that cannot
// be read are logged and skipped; only a statement that cannot be prepared
// fails.
Result<std::vector<TimelineItem>> breadcrumb_rows(RegistryIndex& index, const std::optional<std::string>& start_date,
                                                  const std::optional<std::string>& end_date);

// The item row mapping: the 22 columns of kTimelineItemColumns of the current
// row as a TimelineItem. A NULL file_path, item_type or status, or a value of
// the wrong storage class in any column, refuses the row with a column-type
// failure; other NULLs are absent values.
Result<TimelineItem> read_timeline_item(const Statement& row);

// The same queries on a connection the caller holds.
Result<std::vector<TimelineItem>> get_items(Connection& db, std::uint32_t page, std::uint32_t page_size,
                                            const std::optional<std::string>& item_type,
                                            const std::optional<std::string>& start_date,
                                            const std::optional<std::string>& end_date,
                                            const std::optional<std::string>& status);
Result<std::vector<TimelineItem>> breadcrumb_rows(Connection& db, const std::optional<std::string>& start_date,
                                                  const std::optional<std::string>& end_date);

// The rows of one kind of dated row (`kind_condition`, e.g. "item_type =
// 'breadcrumb'") captured in a span of local days, newest first, each read
// with `read`. `select` is the statement up to and including "WHERE ". A row
// that cannot be read, and a failure while stepping, are logged as
// "<warning>: <error>" and skipped or end the list; only a statement that
// cannot be prepared fails.
using DatedRowReader = Result<TimelineItem> (*)(const Statement& row);
Result<std::vector<TimelineItem>> dated_rows(Connection& db, std::string_view select, std::string_view kind_condition,
                                             const std::optional<std::string>& start_date,
                                             const std::optional<std::string>& end_date, DatedRowReader read,
                                             std::string_view warning);

// Pieces of the item row mapping, shared with the other readers of items.
std::string timeline_item_id(std::string_view item_type, std::string_view file_path,
                             const std::optional<std::string>& photo_uuid);
std::string timeline_item_title(std::string_view item_type);
// A list column as the timeline shows it: absent when NULL or empty, else its
// pieces split at "," and trimmed, empty pieces kept.
std::optional<std::vector<std::string>> timeline_list(const std::optional<std::string>& column);
// The part of `path` after its last "#", or the whole path without one.
std::string_view after_last_hash(std::string_view path);
// The date text of an optional capture time: "unknown" when absent.
std::string timeline_date(std::optional<double> captured_at_secs);

}  // namespace qm::index

namespace qm {

// The JSON form: absent values of the fields up to `audio_status` are written
// as null, the later optional ones are left out.
template <>
inline constexpr auto codec::describe<index::TimelineItem> = codec::record<index::TimelineItem>(
    "TimelineItem",
    codec::field(&index::TimelineItem::id, "id"),
    codec::field(&index::TimelineItem::type, "type"),
    codec::field(&index::TimelineItem::date, "date"),
    codec::field(&index::TimelineItem::timestamp, "timestamp"),
    codec::field(&index::TimelineItem::title, "title"),
    codec::field(&index::TimelineItem::description, "description"),
    codec::field(&index::TimelineItem::transcription, "transcription"),
    codec::field(&index::TimelineItem::file_path, "file_path"),
    codec::field(&index::TimelineItem::processed, "processed"),
    codec::field(&index::TimelineItem::status, "status"),
    codec::field(&index::TimelineItem::photo_uuid, "photo_uuid"),
    codec::field(&index::TimelineItem::caption, "caption"),
    codec::field(&index::TimelineItem::caption_error, "caption_error"),
    codec::field(&index::TimelineItem::transcription_error, "transcription_error"),
    codec::field(&index::TimelineItem::media_type, "media_type"),
    codec::field(&index::TimelineItem::visual_status, "visual_status"),
    codec::field(&index::TimelineItem::audio_status, "audio_status"),
    codec::field(&index::TimelineItem::review_status, "review_status").omit_if_none(),
    codec::field(&index::TimelineItem::reviewed_at, "reviewed_at").omit_if_none(),
    codec::field(&index::TimelineItem::detected_origin, "detected_origin").omit_if_none(),
    codec::field(&index::TimelineItem::original_filename, "original_filename").omit_if_none(),
    codec::field(&index::TimelineItem::intent, "intent").omit_if_none(),
    codec::field(&index::TimelineItem::intent_notes, "intent_notes").omit_if_none(),
    codec::field(&index::TimelineItem::life_domains, "life_domains").omit_if_none(),
    codec::field(&index::TimelineItem::is_favorite, "is_favorite").omit_if_none(),
    codec::field(&index::TimelineItem::is_hidden, "is_hidden").omit_if_none(),
    codec::field(&index::TimelineItem::identity_id, "identity_id").omit_if_none(),
    codec::field(&index::TimelineItem::identity_name, "identity_name").omit_if_none(),
    codec::field(&index::TimelineItem::is_from_current_identity, "is_from_current_identity"),
    codec::field(&index::TimelineItem::is_accessible, "is_accessible"),
    codec::field(&index::TimelineItem::source_file, "source_file").omit_if_none(),
    codec::field(&index::TimelineItem::voice_source, "voice_source").omit_if_none(),
    codec::field(&index::TimelineItem::source_file_xxhash, "source_file_xxhash").omit_if_none(),
    codec::field(&index::TimelineItem::transcript_only, "transcript_only").omit_if_none(),
    codec::field(&index::TimelineItem::why_captured, "why_captured").omit_if_none(),
    codec::field(&index::TimelineItem::transcription_language, "transcription_language").omit_if_none(),
    codec::field(&index::TimelineItem::language_override, "language_override").omit_if_none(),
    codec::field(&index::TimelineItem::transcription_elapsed_secs, "transcription_elapsed_secs").omit_if_none(),
    codec::field(&index::TimelineItem::people, "people").omit_if_none(),
    codec::field(&index::TimelineItem::location_name, "location_name").omit_if_none(),
    codec::field(&index::TimelineItem::locality, "locality").omit_if_none(),
    codec::field(&index::TimelineItem::albums, "albums").omit_if_none());

}  // namespace qm
