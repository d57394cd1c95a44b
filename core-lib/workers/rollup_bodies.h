// The Markdown bodies of life rollup notes. A day is built from the registry
// index: an hour-by-hour timeline of its voice memos, photos, videos and
// time entries, the same grouped by kind, the people and places of its
// pictures, and counts. A week, month or year lists its finished child notes
// one level down (days, ISO weeks, months), read from their files alone.
//
//   auto db = index::Connection::open_read_only(index::registry_index_db_path());
//   auto body = daily_rollup_body(*db, notes, {2024, 3, 4});   // "# Daily Entry - Monday, March 4, 2024\n\n..."
//   auto week = build_weekly_rollup_body(notes, 2024, 10);
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "core-lib/workers/rollup_notes.h"
#include "platform/error.h"
#include "platform/files.h"

namespace qm::workers::rollups {

inline constexpr std::string_view kIndexNotOpened = "Failed to open registry index - ensure index is built";

// ---- Day ----

// "%H:%M" of an instant in the local time zone; "00:00" when it cannot be shown.
std::string format_local_hhmm(std::int64_t millis);
// Line breaks become spaces, blanks are trimmed, and a text longer than
// `limit` bytes is cut at a character boundary at or before `limit` and ends in "...".
std::string truncate_for_line(std::string_view text, std::size_t limit);
// `path` relative to `base` when under it, "../" and the path relative to
// base's parent when under that, else unchanged.
std::string note_link(std::string_view path, const std::filesystem::path& base);
// `path` as a link written in a day note under `notes_dir`: relative to the
// note's own folder when it lies under the notes folder or its parent, else
// unchanged.
std::string day_note_link(std::string_view path, const std::filesystem::path& notes_dir);

// The body of one day from an index connection the caller holds; fails
// when the day's rows cannot be read (a statement the index refuses, a
// failed step), so that a day is never written from a part of its rows.
Result<std::string> daily_rollup_body(index::Connection& db, const std::filesystem::path& notes_dir, CivilDate day);
// The same on a read-only connection of the vault's index; fails with
// "Failed to open registry index - ensure index is built" and the cause.
Result<std::string> build_daily_rollup_body(const std::filesystem::path& registry_dir,
                                            const std::filesystem::path& notes_dir, CivilDate day);
// The same on the index file at `db_path`.
Result<std::string> build_daily_rollup_body_at(const std::filesystem::path& db_path,
                                               const std::filesystem::path& notes_dir, CivilDate day);

// Day bodies for a run of passes on read-only connections of the index,
// kept between calls (opening one reads the schema and the first pages each
// time) and opened again when the index file is another one (a rebuild
// replaced it), is gone, or an earlier open failed. Several threads may ask
// for bodies at once: each call has a connection to itself while it runs,
// so there are as many connections as calls that ever ran together.
//
// A batch of days may share its reads of the index: while a hold lives,
// each connection reads the days it serves from one snapshot, and looks at
// the index file only for its first day. The hold ends the snapshots, so a
// batch never keeps the index from moving on (a snapshot held open would
// stall its checkpoints).
//
//   auto held = reader.hold();
//   for (CivilDate day : batch) bodies.push_back(reader.body_at(db_path, notes, day));
class DailyBodyReader {
 public:
  class Hold {
   public:
    Hold(Hold&& other) noexcept : reader_(std::exchange(other.reader_, nullptr)) {}
    Hold& operator=(Hold&&) = delete;
    ~Hold();

   private:
    friend class DailyBodyReader;
    explicit Hold(DailyBodyReader* reader) : reader_(reader) {}
    DailyBodyReader* reader_;
  };

  DailyBodyReader() = default;
  DailyBodyReader(const DailyBodyReader&) = delete;
  DailyBodyReader& operator=(const DailyBodyReader&) = delete;
  ~DailyBodyReader();

  // The body of `day` from the index file at `db_path`, as build_daily_rollup_body_at.
  Result<std::string> body_at(const std::filesystem::path& db_path, const std::filesystem::path& notes_dir,
                              CivilDate day);
  // Snapshots for the days read until the returned hold ends; a hold taken
  // inside another joins it.
  [[nodiscard]] Hold hold();

 private:
  // One connection and what it last looked at.
  struct Reader {
    std::filesystem::path path;
    std::optional<index::Connection> db;
    platform::FileId id;
    bool in_snapshot = false;  // a snapshot of a hold is open on db
  };
  static Result<std::string> body_on(Reader& reader, bool held, const std::filesystem::path& db_path,
                                     const std::filesystem::path& notes_dir, CivilDate day);
  static void end_snapshot(Reader& reader);

  std::mutex mutex_;
  std::vector<std::unique_ptr<Reader>> idle_;  // the connections no call is using now
  int holds_ = 0;
};

// ---- Week, month, year ----

// The sum of the numbers in parentheses of the "###" heading lines.
std::uint64_t count_captures(std::string_view text);

// The child notes a parent's body lists, as their files hold them now: a
// child counts when it is a finished rollup note, with the captures its
// headings sum. The notes a run of passes finished are remembered, so that
// a note whose file still shows the stamp its write left is not read again,
// and one that still holds exactly those bytes is not parsed again, neither
// as a parent's child nor by the next reading of the folders.
class DoneChildren {
 public:
  // The child's captures when it is finished; none when it is missing,
  // unreadable, not UTF-8 or not a finished rollup note.
  std::optional<std::uint64_t> captures_of(const std::filesystem::path& path) const;
  // Whether `text`, read from `path`, is exactly a finished note remembered there.
  bool holds_finished(const std::filesystem::path& path, std::string_view text) const;
  // `text`, a finished note just written at `path`, with the stamp the
  // write left the file with when it is known (a base::FileBatch made with
  // stamps gives one that any later change moves): while the file shows
  // that stamp it holds `text`, and is neither read nor parsed again.
  void remember_finished(const std::filesystem::path& path, std::string text,
                         std::optional<platform::ReadFileState> written = std::nullopt);
  // Whether `now`, what lies at `path` as looked at just now, is the file
  // of a finished note remembered there with its stamp, unchanged since.
  bool holds_finished(const std::filesystem::path& path, const platform::EntryState& now) const;
  void forget_all() { finished_.clear(); }

 private:
  struct Finished {
    std::string text;
    std::uint64_t captures = 0;
    std::optional<platform::ReadFileState> written;
  };
  static bool unchanged(const Finished& finished, const platform::EntryState& now);
  std::unordered_map<std::string, Finished> finished_;
};

Result<std::string> build_weekly_rollup_body(const std::filesystem::path& notes_dir, std::int32_t year,
                                             std::uint32_t week, const DoneChildren& children = {});
Result<std::string> build_monthly_rollup_body(const std::filesystem::path& notes_dir, std::int32_t year,
                                              std::uint32_t month, const DoneChildren& children = {});
std::string build_yearly_rollup_body(const std::filesystem::path& notes_dir, std::int32_t year,
                                     const DoneChildren& children = {});

}  // namespace qm::workers::rollups
