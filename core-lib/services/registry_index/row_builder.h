// Rows of many asset notes built on all processor cores while the caller
// takes them one by one in list order, so that reading and parsing the notes
// overlaps the caller's database work instead of coming before it.
//
//   ParallelRows rows(notes, false);   // a NoteList
//   for (std::size_t i = 0; i < notes.size(); ++i) insert(rows.take(i).row);
//
// Beside it, `for_each_range` spreads plain per-note file-system work (a
// stat of every note) over the cores the same way.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core-lib/services/registry_index/item_row.h"
#include "platform/error.h"
#include "platform/files.h"

namespace qm::index {

// The paths of many notes, each kept as its folder (one text for the notes
// of a folder pushed one after another) and its name in one buffer: a
// std::filesystem::path keeps every component as a path of its own, some
// 600 bytes for a note's, and even one text per path was most of a first
// index's memory at a million notes, whose folders repeat in every path.
class NoteList {
 public:
  NoteList() = default;
  explicit NoteList(const std::vector<std::filesystem::path>& paths) {
    for (const std::filesystem::path& p : paths) push_back(p.native());
  }
  void push_back(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    if (folders_.empty() || folders_.back() != folder) folders_.emplace_back(folder);
    names_.append(path.substr(folder.size()));
    notes_.push_back({names_.size(), folders_.size() - 1});
  }
  // Room for `notes` more notes whose names take `name_bytes` in all.
  void reserve(std::size_t notes, std::size_t name_bytes) {
    notes_.reserve(notes_.size() + notes);
    names_.reserve(names_.size() + name_bytes);
  }
  std::size_t size() const { return notes_.size(); }
  bool empty() const { return notes_.empty(); }
  std::string text(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : notes_[i - 1].name_end;
    std::string out = folders_[notes_[i].folder];
    out.append(std::string_view(names_).substr(begin, notes_[i].name_end - begin));
    return out;
  }
  std::filesystem::path operator[](std::size_t i) const { return std::filesystem::path(text(i)); }

 private:
  struct Note {
    std::size_t name_end;  // where its name ends in `names_`
    std::size_t folder;    // index into `folders_`
  };
  std::vector<std::string> folders_;
  std::string names_;
  std::vector<Note> notes_;
};

class ParallelRows {
 public:
  struct Built {
    // The note's stamp taken before it was read (when asked for): a change
    // made while it is read then counts as a change.
    std::optional<platform::FileStamp> stamp;
    Result<RegistryItemRow> row;
    // Set when the row was made from an early reading (see EarlyRead).
    std::optional<EarlyRead> early;
  };
  // Called on the building thread right after each row is made (or failed).
  using OnBuilt = std::function<void(std::size_t index, const Result<RegistryItemRow>& row)>;

  // Starts building at once. `notes` must outlive the object.
  ParallelRows(const NoteList& notes, bool with_stamps, OnBuilt on_built = {});
  // Stops handing out work and joins the threads (rows not taken are dropped).
  ~ParallelRows();
  ParallelRows(const ParallelRows&) = delete;
  ParallelRows& operator=(const ParallelRows&) = delete;

  // The row of note `index`, waiting until it is built. Each index once,
  // in list order: the builders stay a bounded number of rows ahead of the
  // takes.
  std::unique_ptr<Built> take(std::size_t index);

 private:
  void work();

  const NoteList& notes_;
  const bool with_stamps_;
  OnBuilt on_built_;
  // One pointer a note, filled as its row is made: a row is large, and a
  // slot for every note's row up front would be touched page by page before
  // the first note is read.
  std::vector<std::unique_ptr<Built>> slots_;
  std::unique_ptr<std::atomic<bool>[]> ready_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> taken_{0};  // rows taken, as last told to the builders
  std::vector<std::jthread> threads_;
};

// Calls `work(range, begin, end)` on contiguous ranges that together cover
// [0, count), numbered from 0 in order, each range on its own thread, one per
// core, and returns when every range is done. Few items run as one range on
// the calling thread: starting threads would cost more than the work. An
// exception thrown by `work` is thrown again to the caller once every range
// is done.
using RangeWork = std::function<void(std::size_t range, std::size_t begin, std::size_t end)>;
void for_each_range(std::size_t count, const RangeWork& work);
// How many ranges for_each_range cuts `count` items into (0 for none).
std::size_t range_count(std::size_t count);

// Calls `work(i)` for each i in [0, count), each call on a thread of its own
// (at most one thread per core, which then takes the next call in turn), and
// returns when every call is done: for a few large pieces of work, such as
// folders to walk. An exception thrown by `work` is thrown again to the
// caller once every call is done.
void for_each_apart(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace qm::index
