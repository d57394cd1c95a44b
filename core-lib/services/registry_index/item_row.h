// The row of `registry_items` that mirrors one asset note, and the helpers
// every writer of that row shares: the full rebuild builds rows in parallel
// and binds them into its prepared insert, the single-item writer binds the
// same values into its own statement. One mapping, two statements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "platform/error.h"

namespace qm::index {

// One asset note's row: every column of `registry_items` except the six
// time-entry columns (always NULL for a note), `time_zone` (only photo facts
// supply it), `live_photo` (derived from `live_video` when bound) and
// `indexed_at` (the column default).
struct RegistryItemRow {
  std::string file_path;
  std::string item_type;                    // "photo", "video" or "voice_memo"
  std::optional<std::int64_t> captured_at;  // seconds since 1970 UTC
  std::string status;                       // lower-case word
  std::optional<std::string> visual_status;
  std::optional<std::string> audio_status;
  std::optional<std::string> photo_uuid;
  std::optional<std::string> cloud_identifier;
  std::optional<std::string> media_type;
  std::optional<bool> is_favorite;
  std::optional<bool> is_hidden;
  std::optional<std::string> caption;
  std::optional<std::string> caption_model;
  std::optional<std::int64_t> caption_retry_after;
  std::optional<std::string> transcription;
  std::optional<std::string> voice_source;  // variant name, e.g. "AppRecorded"
  std::optional<std::string> source_file;
  std::optional<std::string> source_file_xxhash;
  std::optional<bool> transcript_only;
  std::optional<std::string> transcription_error;
  std::optional<bool> transcription_accepted;
  std::optional<double> duration_secs;
  std::optional<std::string> identity_id;
  std::optional<std::string> source_type;   // the note's `registry_source`
  std::optional<std::string> source_name;   // the note's `registry_provider`
  std::optional<std::string> life_domains;  // joined list
  std::int64_t file_mtime = 0;
  std::optional<std::string> people;  // joined list
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<std::string> locality;
  std::optional<std::string> country;
  std::optional<std::string> location_name;
  std::optional<std::string> albums;  // joined list
  std::optional<std::string> triage_status;
  std::optional<bool> triage_is_task;
  std::optional<std::string> triage_urgency;
  std::optional<bool> triage_needs_claude;
  std::optional<std::string> triage_extracted_task;
  std::optional<bool> triage_reminder_created;
  std::optional<std::string> ocr_text;
  std::optional<std::string> device_make;
  std::optional<std::string> device_model;
  std::optional<std::string> title;
  std::optional<std::string> source_clip;
  std::optional<bool> no_location;
  std::optional<std::int64_t> utc_offset;
  std::optional<std::string> live_video;
  std::optional<std::string> origin;
  std::optional<std::string> origin_app;
  std::optional<bool> received;

  friend bool operator==(const RegistryItemRow&, const RegistryItemRow&) = default;
};

inline constexpr std::string_view kPathNotUtf8 = "the file's path is not valid UTF-8; rename it to index it";

// A row made from a reading of its note that ended before the second after
// the note's file time was over: a write just after that reading may carry
// the same whole second, which the row keeps, and so look like no change.
// Such a note is read once more when that second is past (the incremental
// update does); this is what that reading compares: the row's time and the
// hash of the text the row was made from.
struct EarlyRead {
  std::int64_t file_mtime = 0;
  std::size_t text_hash = 0;
  friend bool operator==(const EarlyRead&, const EarlyRead&) = default;
};

// Reads one asset note (its text, front matter and file time) into its row.
// The file time is the one the note had as it was opened, before its text
// was read, so that a write during the reading leaves the row with an older
// time than the note's. Touches no database and shares nothing, so any
// number may run at once. Fails with kPathNotUtf8 for a path that is not
// UTF-8 (the row key must name one file), the read error, "No frontmatter
// found in markdown" or the front matter's parse error; no partial row is
// made. `early`, when given, is set for a row made from an early reading
// (see EarlyRead) and emptied otherwise.
Result<RegistryItemRow> build_registry_item_row(const std::filesystem::path& note,
                                                std::optional<EarlyRead>* early = nullptr);

// The hash EarlyRead keeps of a note's text.
std::size_t note_text_hash(std::string_view text);
// Whether a reading that ended at `clock_ns` (platform::file_clock_ns) of a
// note whose file time is `file_mtime` whole seconds was early: the clock
// had not yet reached the start of the second after next. One second more
// than the file clock alone needs covers file systems that keep times in
// steps of two seconds or stamp them from a clock a little behind this one.
bool read_early(std::int64_t file_mtime, long long clock_ns);

// The full rebuild's plain INSERT of 58 parameters into `registry_items_new`.
extern const std::string_view kInsertShadowItemSql;

// Binds the row's 58 values (the time-entry parameters NULL, `live_photo` 1
// when `live_video` is present, else NULL) and runs the statement once. A
// statement without exactly 58 parameters fails without running.
Result<void> bind_registry_item_row(Statement& statement, const RegistryItemRow& row);

// The identifier a photo without a photo-library identifier receives: for the
// item type "photo" and a non-blank source file, the first 32 upper-case hex
// digits of the SHA-256 of the trimmed source file, grouped 8-4-4-4-12.
std::optional<std::string> derive_photo_uuid(std::string_view item_type, const std::optional<std::string>& source_file);

// List columns: items joined with "," and no blank; empty list, empty text.
std::string join_list_field(const std::vector<std::string>& items);
std::optional<std::string> join_list_field(const std::optional<std::vector<std::string>>& items);
// Split at every ",", each piece trimmed, empty pieces kept.
std::vector<std::string> split_list_field(std::string_view text);

// A path as the text the index keys rows by: bytes that are not valid UTF-8
// replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The file's modification time in whole seconds since 1970; 0 when it cannot
// be read or lies before 1970.
std::int64_t file_mtime_seconds(const std::filesystem::path& path);
// The same of a modification time in nanoseconds since 1970.
std::int64_t file_mtime_seconds(long long modified_ns);

// True when nothing is at `path` any more (nor, it may be, at its folder);
// false when something is there, and when that cannot be told (a folder that
// cannot be read): a row is dropped only for a note that is plainly gone.
bool note_is_gone(const std::filesystem::path& path);

}  // namespace qm::index
