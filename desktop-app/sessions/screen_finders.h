// Small finders that other screens walk a source with, one item a call: the
// setup rows of the sessions list, the timeline's counts per year, the
// period-close runs of a set of books, the open question cards (and what
// they are about), the joint money reports, the vaults to reopen at start,
// the Markdown names of a folder and the periods of every set of books.
// Each answers the next item that passes its test, in source order, and
// nothing for good once its source is used up.
//
//   ListCursor<json::Value> rows{running_rows};
//   while (auto row = next_setup_step_row(rows)) setup.push_back(std::move(*row));
//
//   FolderCursor cards(questions_folder);
//   while (auto card = next_open_question_card(cards)) open.push_back(std::move(*card));
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "base/sqlite_db.h"
#include "decisions/question_reading.h"
#include "platform/error.h"

namespace qm::desktop {

// A walk over a list the caller keeps alive.
template <class T>
struct ListCursor {
  std::span<const T> items;
  std::size_t at = 0;
  const T* next() { return at < items.size() ? &items[at++] : nullptr; }
};

// A walk over a prepared statement's rows; without a statement it holds no
// rows. Once the rows ended it stays ended.
struct RowCursor {
  base::sqlite::Statement* statement = nullptr;
  bool ended = false;
};

// A walk over one folder's entries, in the order the file system lists
// them; an entry that cannot be read is a failed entry.
class FolderCursor {
 public:
  explicit FolderCursor(const std::filesystem::path& folder);
  struct Entry {
    bool failed = false;
    std::filesystem::path path;
  };
  std::optional<Entry> next();

 private:
  std::filesystem::directory_iterator it_;
  std::error_code ec_;
  bool opened_ = false;
  bool first_ = true;
};

// A walk over the lines of a text the caller keeps alive (split at "\n").
struct LineCursor {
  std::string_view text;
  std::size_t at = 0;
  bool done = false;
  std::optional<std::string_view> next();
};

struct YearCount {
  std::int64_t year = 0;
  std::int64_t count = 0;
  friend bool operator==(const YearCount&, const YearCount&) = default;
};

struct PeriodCloseRun {
  std::string period;
  std::optional<std::string> status;
  std::optional<std::string> updated_at;
  friend bool operator==(const PeriodCloseRun&, const PeriodCloseRun&) = default;
};

// The kind of a money period label, none when it is none of them.
enum class MoneyPeriodKind { year, month, quarter, rolling };
std::optional<MoneyPeriodKind> parse_money_period(std::string_view label);

// A copy of the next row object whose "name" names a setup step.
std::optional<json::Value> next_setup_step_row(ListCursor<json::Value>& rows);
// (capture year, count): a NULL year is 0; a year of another kind, or a
// count that is not an integer, is the failure; so is a failed step.
Result<std::optional<YearCount>> next_year_count_row(RowCursor& rows);
// The next run with a non-empty period; unreadable columns read as empty
// or none, and a failed step ends the rows quietly.
std::optional<PeriodCloseRun> next_period_close_run_row(RowCursor& rows);
// The non-empty `about` of the next open card (".md" file) of the folder.
std::optional<std::string> next_open_card_about(FolderCursor& entries);
// The period of the next "joint-<period>.md" whose period is a money period.
std::optional<std::string> next_joint_report_period(ListCursor<std::string>& names);
// The next line naming an existing vault folder whose window key the walk
// has not met yet (`keys` is the walk's own set, empty at its start).
std::optional<std::string> next_reopenable_vault(LineCursor& lines, std::set<std::string>& keys);
// The next entry name (invalid bytes as U+FFFD) of at least 3 bytes ending
// in ".md", files and folders alike.
std::optional<std::string> next_md_file_name(FolderCursor& entries);
// The next card of the folder that reads as a question card with status
// "open".
std::optional<decisions::desk::QuestionCard> next_open_question_card(FolderCursor& entries);

// The periods of the period-close runs of each set of books in turn; a
// period trimmed to nothing is passed over, others are answered as stored.
// `runs_of` reads one set's runs (none when they cannot be read), and is
// asked for the next set only once the current one's runs are used up.
class BooksPeriods {
 public:
  BooksPeriods(std::span<const std::string> sets, std::function<std::vector<PeriodCloseRun>(std::string_view)> runs_of)
      : sets_(sets), runs_of_(std::move(runs_of)) {}
  std::optional<std::string> next_books_period();

 private:
  std::span<const std::string> sets_;
  std::size_t next_set_ = 0;
  std::function<std::vector<PeriodCloseRun>(std::string_view)> runs_of_;
  std::vector<PeriodCloseRun> runs_;
  std::size_t next_run_ = 0;
};

}  // namespace qm::desktop
