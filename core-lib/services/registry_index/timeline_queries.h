// What the index holds for a span of calendar days: timeline entries of the
// assets (photos, videos, voice memos, ...) and of the importers' breadcrumbs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/db.h"
#include "core/models/timeline_records.h"
#include "platform/error.h"

namespace qm::index {

class RegistryIndex;

// One entry of the timeline (its JSON form beside the record).
using models::TimelineItem;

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
Result<void> append_breadcrumb_rows(RegistryIndex& index, const std::optional<std::string>& start_date,
                                    const std::optional<std::string>& end_date, std::vector<TimelineItem>& out);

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
// The same rows appended to `out`, for a caller that lays them out with others.
Result<void> append_dated_rows(Connection& db, std::string_view select, std::string_view kind_condition,
                               const std::optional<std::string>& start_date, const std::optional<std::string>& end_date,
                               DatedRowReader read, std::string_view warning, std::vector<TimelineItem>& out);

// The statement texts of get_items (with or without the type and status
// filters, the day bounds present) and of dated_rows, for readers that run
// the same statements and read their rows their own way.
std::string items_sql(bool by_type, const DayBounds& days, bool by_status);
std::string dated_rows_sql(std::string_view select, std::string_view kind_condition, const DayBounds& days);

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
