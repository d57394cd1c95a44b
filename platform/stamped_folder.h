// Folders of stamped files, kept from one look to the next: which files of a
// folder changed since the last look, told by the folder's change events and
// judged by each file's whole stamp (identity, size, modification and change
// times), so that a reader of many small files reads again only those that
// changed.
//
//   StampedFolders cards({.suffix = ".md"});
//   const StampedFolders::Look look = cards.look(folder);
//   for (const StampedFolders::Change& c : look.changes)
//     c.stamp ? read_again(c.name) : forget(c.name);
//
// Rules a caller must know:
// - A folder whose events cannot be had (no watch, a network share), whose
//   events were lost, or that another folder took the place of, is listed
//   whole and every file stamped; else a look with nothing told stats only
//   the files below.
// - A file stamped within the file clock's current tick is told again at the
//   next look, stamp unchanged or not: a write in that same tick after the
//   caller read it would leave the same stamp. So is a file the folder's
//   events (or its own watch) named since the last look: a file system that
//   stamps in whole seconds, or from another machine's clock, may leave a
//   second write the stamp of the first.
// - A file with more than one name (a hard link) can change through a name
//   in another folder, of which this folder's events say nothing: each such
//   file found in a watched folder is watched on its own (its inode, so a
//   write through any name is told at the next look). Links among the files,
//   when links are followed, are stamped at every look. A file that gets
//   its second name after a look sends the folder no event either: the
//   looks stamp every file kept in rounds, a few at each look, a new name
//   showing in the file's change time. The rounds of all the folders of
//   the process's instances, with its other passes over every file kept
//   (PassPart), take `pass_share` of one core at most (CPU time of the
//   looking threads, measured), each folder its part by its files: the cost
//   stays flat however many files are kept, and a round lasts pass_latency
//   (the files of every such pass x the cost of a stat / the share: 50,000
//   files of 2 us at 0.2% of a core, 50 s; never less than kRoundsApart,
//   the least time between two rounds' starts). Where the user's inotify
//   watches run out, the files they would have watched wait for the rounds
//   too, and the look that first finds so says it (out_of_watches).
// - Several readers of the same folders share one instance: each reader
//   (add_reader) is told what changed since its own last look, while the
//   stats are made once for all of them, so the pass over every file kept
//   is made once a period however many read the folder. Each file's last
//   change is numbered, and a reader's look gives the files numbered after
//   its last look.
// - Thread-safe: looks of any readers may come from any threads.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/change_watch.h"
#include "platform/cpu_share.h"
#include "platform/file_watch.h"
#include "platform/files.h"
#include "platform/folder_times.h"

namespace qm::platform {

// Whether a file stamped with `stamp` may still change without a change of
// its stamp, when `tick` is the file clock (file_clock_ns) read before the
// stamp was taken: its last change was stamped in that tick or later, or,
// stamped on a whole second (as a file system that keeps whole seconds, or
// two of them, stamps every change), less than two seconds before it.
bool stamped_within(const FileStamp& stamp, long long tick);

// One stat of an entry relative to the open folder `dir` (a name in it, or a
// relative path below it): its stamp, none when no regular file is there,
// and whether it must be stamped at every look, since a change through
// another of its names (a hard link), or of the file a link followed leads
// to, raises no event here.
struct EntryStamp {
  std::optional<FileStamp> stamp;
  bool every_look = false;
  bool link = false;  // the name is a link (its target stamped when links are followed)
};
// Sets the calling thread to work in a table of descriptors of its own,
// which holds only the standard three and `keep`: threads that open and
// close thousands of files side by side in the process's one table take
// turns on its lock at every open and close, and pass its lines between
// their cores at every read. Descriptors others open or close meanwhile are
// theirs alone, and a lock another holds is not let go by the copies closed
// here (a table's closes drop only its own). False where the kernel has no
// such call, or `keep` is one of the three: the thread then shares the
// process's table. For a thread the caller started, never a pool's.
bool own_descriptor_table(int keep);
// Sets the calling thread to hold credentials of its own, the same as
// those it shares: every file opened takes a count on the opener's
// credentials and every close gives it back, so threads that open
// thousands of files side by side on shared ones pass that count's line
// between their cores at each. Nothing the credentials say changes. False
// where the kernel refuses the copy: the thread then keeps the shared ones.
// For a thread the caller started, never a pool's.
bool own_credentials();

EntryStamp stamp_entry(int dir, const std::string& name, bool follow_links);
// The stamps of `names`, in their order: a few threads stamp thousands at
// once, the stats being most of a pass over them.
std::vector<EntryStamp> stamp_entries(int dir, const std::vector<std::string>& names, bool follow_links);

class StampedFolders {
 public:
  struct Options {
    // The files looked at: names that end with it and are longer than it.
    std::string suffix = ".md";
    // A link is followed to the file it leads to (and stamped at every
    // look, its target having no event here); else a link is no file.
    bool follow_links = false;
    // The share of a core the rounds over every file kept take, to find
    // those given another name elsewhere since (tests: CpuShare::kWhole for
    // a whole round at every look, 0 for none).
    double pass_share = 0.002;
  };
  // The first reader, made with the instance, follows links as `options`
  // say; look(folder) and forget(folder) are its.
  explicit StampedFolders(Options options);
  StampedFolders(const StampedFolders&) = delete;
  StampedFolders& operator=(const StampedFolders&) = delete;

  // One file whose stamp changed since the last look, or that is told again.
  struct Change {
    std::string name;
    std::optional<FileStamp> stamp;  // none: gone, or no regular file now
  };
  struct Look {
    bool opened = false;          // the folder could be opened (else nothing is kept of it)
    bool whole = false;           // it was listed whole
    bool watched = false;         // its events are had: a next look stats only what they tell
    bool out_of_watches = false;  // the instance's first look to find the user's inotify watches out
    std::vector<Change> changes;  // by name, in byte order
  };
  // Given to a look by a reader that reads the files it is told of: each
  // file the look's listing found a regular file is stamped from a
  // descriptor opened on it rather than by its name, and handed over open,
  // stamped, before it is closed, so that the reader reads it without
  // looking its name up again. Called on the stamping threads, side by side,
  // with the look's lock held (so never to look again from there).
  class Opened {
   public:
    // Before any file is handed over: how many the look stamps, the
    // bound of every index handed over.
    virtual void stamping(std::size_t count) = 0;
    // The file `name`, the `index`th stamped in name order, open on `fd`
    // (to be read, never closed here) with the stamp it was stamped with.
    virtual void opened(std::size_t index, int fd, const std::string& name, const FileStamp& stamp) = 0;

   protected:
    ~Opened() = default;
  };

  // What changed in `folder` since the first reader's last look at it; on
  // its first look, every file.
  Look look(const std::filesystem::path& folder) { return look(folder, 0); }
  // Drops what the first reader was told of `folder`: its next look is as
  // the first, every file told. For a caller that stopped looking at it and
  // said so.
  void forget(const std::filesystem::path& folder) { forget(folder, 0); }

  // Readers besides the first, at most kReaders in all at once.
  static constexpr std::size_t kReaders = 64;
  using Reader = std::size_t;
  // A new reader, following links or not; none when kReaders are taken.
  std::optional<Reader> add_reader(bool follow_links);
  // Gives the reader's place back (never the first reader's).
  void drop_reader(Reader reader);
  Look look(const std::filesystem::path& folder, Reader reader, Opened* opened = nullptr);
  void forget(const std::filesystem::path& folder, Reader reader);

  // Stats made so far (a look with nothing told makes none but the
  // folder's own and those of the files stamped at every look), the rounds'
  // over every file kept not counted.
  std::uint64_t stats() const {
    std::lock_guard hold(lock_);
    return stats_;
  }
  // How long a round over every file kept in `folder` takes at the share:
  // at most this after a file got its second name, a change through it is
  // told. Zero for a folder not kept, or a share of 0 or a whole core.
  std::chrono::nanoseconds pass_latency(const std::filesystem::path& folder) const;

 private:
  struct File {
    std::optional<FileStamp> stamp;  // none: gone, kept until each reader told of it is told so
    bool link = false;               // a link, the stamp its target's
    bool tell_again = false;         // stamped within its tick
    bool every_look = false;         // a link followed
    bool watched = false;            // more than one name: watched on its own
    std::uint64_t changed = 0;       // the number of its last change
    std::uint64_t told = 0;          // the readers (a bit each) told of it as a file
  };
  using Files = std::map<std::string, File, std::less<>>;
  struct Folder {
    Files files;
    // The files by the number of their last change (a file's entry stays
    // where it is until it is dropped, and its number with it).
    std::map<std::uint64_t, Files::iterator> by_change;
    bool watched = false, whole = true;
    FileId id;                                // the folder watched, which another put in its place is not
    std::set<std::string, std::less<>> told;  // entries its events named since the last look
    // The files told again or stamped at every look, so that a look with
    // nothing told need not walk every file kept.
    std::set<std::string, std::less<>> stamped_again;
    // The round over every file kept: the last it stamped (none: the round
    // is to begin), and the folder's part of the share.
    std::optional<std::string> after;
    CpuShare share{0};
    PassPart part;
    std::optional<std::chrono::steady_clock::time_point> round_began;  // the last round's start
    std::array<std::uint64_t, kReaders> seen{};                        // by reader: the last number its look gave
  };
  void take_events();
  // Stamps the files of the round the folder's share allows, adding those
  // whose stamp changed to `names`.
  void trickle(int dir, Folder& f, std::vector<std::string>& names);
  // Watches a file with more than one name (false: no watch to be had), or
  // lets its watch go.
  bool watch_file(const std::string& folder, const std::string& name, Look& out);
  void unwatch_file(const std::string& folder, File& file, const std::string& name);
  bool is_file_name(std::string_view name) const;
  void mark_changed(Folder& f, Files::iterator file);
  // What changed for `reader` since its last look, and its place moved on.
  void tell(Folder& f, Reader reader, std::vector<Change>& changes);
  // A gone file of which no reader needs telling any more is dropped.
  void drop_if_untold(Folder& f, Files::iterator file);
  // The reader told nothing of the folder any more; the folder dropped when
  // no reader holds anything of it.
  void forget_reader(std::unordered_map<std::string, Folder>::iterator folder, Reader reader);

  Options options_;
  mutable std::mutex lock_;
  std::array<bool, kReaders> taken_{};
  std::array<bool, kReaders> follows_{};
  std::unordered_map<std::string, Folder> folders_;
  ChangeWatch watch_;
  bool watch_tried_ = false;
  std::optional<FileWatches> file_watches_;
  bool file_watches_tried_ = false;
  bool out_of_watches_told_ = false;
  std::uint64_t stats_ = 0;
  std::uint64_t changes_ = 0;  // the number of the last change of any folder
};

}  // namespace qm::platform
