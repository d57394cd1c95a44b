#include "base/atomic_write.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/fs_error.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/kept_folders.h"
#include "platform/system.h"

namespace qm::base {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAtomicWriteLog = "quillmoor::base::atomic_write";
constexpr const char* kStoppingText = "the program is stopping";

// Two writers of one target in this process take turns, so that a compare
// and its write (write_file_atomically_if_changed) are not split by another
// writer. Each target gets a lock while anyone uses it.
class TargetLocks {
  struct Slot {
    std::mutex lock;
    int users = 0;
  };

 public:
  // Holds the lock of one target for its lifetime.
  class Guard {
   public:
    explicit Guard(std::string key) : key_(std::move(key)), slot_(instance().acquire(key_)) { slot_->lock.lock(); }
    ~Guard() {
      slot_->lock.unlock();
      instance().release(key_);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    std::string key_;
    Slot* slot_;
  };

 private:
  static TargetLocks& instance() {
    static TargetLocks locks;
    return locks;
  }

  // The table's lock is never held while a slot's lock is being waited for.
  Slot* acquire(const std::string& key) {
    std::lock_guard guard(table_lock_);
    auto& slot = slots_[key];
    if (!slot) slot = std::make_unique<Slot>();
    ++slot->users;
    return slot.get();
  }

  void release(const std::string& key) {
    std::lock_guard guard(table_lock_);
    auto it = slots_.find(key);
    if (--it->second->users == 0) slots_.erase(it);
  }

  std::mutex table_lock_;
  std::unordered_map<std::string, std::unique_ptr<Slot>> slots_;
};

// Whether `path` is absolute with no empty, "." or ".." component: as
// lexically_normal would give it.
bool plain_absolute(std::string_view path) {
  if (!path.starts_with('/') || path.size() < 2 || path.ends_with('/')) return false;
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t next = std::min(path.find('/', at + 1), path.size());
    const std::string_view part = path.substr(at + 1, next - at - 1);
    if (part.empty() || part == "." || part == "..") return false;
    at = next;
  }
  return true;
}

std::string lock_key(const fs::path& temp) {
  if (plain_absolute(temp.native())) return temp.native();
  std::error_code ec;
  fs::path abs = fs::absolute(temp, ec);
  return (ec ? temp : abs).lexically_normal().native();
}

bool has_file_name(const fs::path& path) {
  const fs::path name = path.filename();
  return !name.empty() && name != "." && name != "..";
}

// The file a write to `path` replaces: symbolic links followed, a chain of
// them too, so that the link stays and the file it names gets the new bytes;
// with whether it is there and its permission bits, from the one look that
// found it is no link.
struct ResolvedTarget {
  fs::path path;
  bool exists = false;
  std::optional<unsigned> mode;
};

Result<ResolvedTarget> resolve_target(const fs::path& path) {
  constexpr int kMaxLinks = 40;
  fs::path current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(current, ec);
    if (!fs::is_symlink(st)) {
      ResolvedTarget target{.path = std::move(current), .exists = false, .mode = std::nullopt};
      if (!ec && fs::exists(st)) {
        target.exists = true;
        target.mode = static_cast<unsigned>(st.permissions() & fs::perms::mask);
      } else if (ec && ec != std::errc::no_such_file_or_directory) {
        // What could not be looked at is asked again by the write itself.
        target.mode = platform::file_mode(target.path);
        target.exists = target.mode.has_value();
      }
      return target;
    }
    fs::path next = fs::read_symlink(current, ec);
    if (ec) return fail(Error("Failed to follow the link " + display_path(current), Error::from_errno(ec.value())));
    current = next.is_absolute() ? std::move(next) : current.parent_path() / next;
  }
  return fail(Error("Failed to follow the link " + display_path(path), Error::from_errno(ELOOP)));
}

Result<fs::path> resolve_links(const fs::path& path) {
  auto target = resolve_target(path);
  if (!target) return fail(std::move(target).error());
  return std::move(target->path);
}

// The temporary files this process's writers have made and not yet renamed
// or removed. A stop ends the process without waiting for its writers; the
// files they leave are removed on the way out, and none is begun after that.
class TempsInFlight {
 public:
  static TempsInFlight& instance() {
    static TempsInFlight temps;
    return temps;
  }
  // Before a temporary file is made: false once the process is stopping,
  // when it must not be made.
  bool begin_making(const fs::path& temp) {
    std::lock_guard lock(m_);
    if (closed_) return false;
    temps_.insert(temp.native());
    ++making_;
    return true;
  }
  // After it was made (or not): false when the process began stopping
  // meanwhile; the file then goes (the sweep, which waited for this, takes
  // it too).
  bool end_making(const fs::path& temp, bool made) {
    std::lock_guard lock(m_);
    if (!made) temps_.erase(temp.native());
    if (--making_ == 0) made_.notify_all();
    return !closed_;
  }
  void untrack(const fs::path& temp) {
    std::lock_guard lock(m_);
    temps_.erase(temp.native());
  }
  // Waits (a little) for the files being made, so that none appears after.
  std::size_t remove_all() {
    std::unique_lock lock(m_);
    closed_ = true;
    made_.wait_for(lock, std::chrono::seconds(2), [&] { return making_ == 0; });
    std::size_t removed = 0;
    for (const std::string& temp : temps_) removed += ::unlink(temp.c_str()) == 0 ? 1 : 0;
    temps_.clear();
    return removed;
  }

 private:
  std::mutex m_;
  std::condition_variable made_;
  bool closed_ = false;
  int making_ = 0;
  std::unordered_set<std::string> temps_;
};

// ".<name>.<process>.<counter>.tmp", the name of a temporary file beside `name`.
std::string temp_name(std::string_view name) {
  static std::atomic<std::uint64_t> counter{0};
  // Put together by hand: a batch names one for every file it writes.
  char numbers[48];
  char* end = std::to_chars(numbers, numbers + 24, platform::current_process_id()).ptr;
  *end++ = '.';
  end = std::to_chars(end, numbers + sizeof numbers, ++counter).ptr;
  std::string temp;
  temp.reserve(name.size() + static_cast<std::size_t>(end - numbers) + 7);
  temp += '.';
  temp += name;
  temp += '.';
  temp.append(numbers, end);
  temp += ".tmp";
  return temp;
}

// Makes the temporary file, left open for its flush: always a new file
// under a fresh name (`next_name`), made by `make` never through a link. A
// name that is somehow taken (a leftover of a process that had this id
// before) is passed over for the next one; a file `make` left part-written
// is removed by `remove`.
template <class NextName, class Make, class Remove>
auto write_fresh_temp(NextName next_name, Make make, Remove remove)
    -> Result<std::pair<decltype(next_name()), platform::OpenWrittenFile>> {
  constexpr int kNameAttempts = 8;
  Error last;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    auto temp = next_name();
    auto written = make(temp);
    if (written) return std::pair{std::move(temp), std::move(*written)};
    last = std::move(written).error();
    if (last.os_error() != EEXIST) {
      // A partial file would hold the space the next save needs on a full disk.
      remove(temp);
      break;
    }
  }
  return fail(Error("Failed to write to temporary file", std::move(last)));
}

// The temporary file of one target made in its folder and left open for its
// flush. `tracked` is set to the path the files in flight know it by (empty for a
// folder the system cannot name).
Result<std::pair<std::string, platform::OpenWrittenFile>> write_temp_in(const platform::OpenFolder& folder,
                                                                        std::string_view name,
                                                                        std::string_view contents,
                                                                        std::optional<unsigned> mode,
                                                                        fs::path& tracked_as) {
  const fs::path where = folder.path();
  return write_fresh_temp([&] { return temp_name(name); },
                          [&](const std::string& temp) -> Result<platform::OpenWrittenFile> {
                            TempsInFlight& temps = TempsInFlight::instance();
                            // A folder the system cannot name is not tracked: its files are
                            // left to the sweep at the next start.
                            if (where.empty()) return folder.write_new_file(temp.c_str(), contents, mode);
                            if (!temps.begin_making(where / temp)) return fail(Error(kStoppingText));
                            auto made = folder.write_new_file(temp.c_str(), contents, mode);
                            if (!temps.end_making(where / temp, made.has_value()) && made) {
                              folder.remove(temp.c_str());
                              return fail(Error(kStoppingText));
                            }
                            if (made) tracked_as = where / temp;
                            return made;
                          },
                          [&](const std::string& temp) { folder.remove(temp.c_str()); });
}

void untrack(const fs::path& tracked) {
  if (!tracked.empty()) TempsInFlight::instance().untrack(tracked);
}

// The temporary file of one write, flushed and closed, with the folder it
// was made in still held: it is renamed from its path beside the target, and
// removed through that folder, never through its path. A round may swap the
// folder for a link meanwhile, and a removal by path would then miss the file
// and leave it in the real folder. It is untracked and, unless `keep`
// was called (renamed), removed when this goes.
class HeldTemp {
 public:
  HeldTemp(platform::OpenFolder folder, std::string name, fs::path beside, fs::path tracked)
      : folder_(std::move(folder)), name_(std::move(name)), path_(std::move(beside)), tracked_(std::move(tracked)) {}
  ~HeldTemp() {
    if (!kept_) folder_.remove(name_.c_str());
    untrack(tracked_);
  }
  HeldTemp(const HeldTemp&) = delete;
  HeldTemp& operator=(const HeldTemp&) = delete;

  const fs::path& path() const { return path_; }
  // The file took the target's name: nothing is left to remove.
  void keep() { kept_ = true; }

 private:
  platform::OpenFolder folder_;
  std::string name_;
  fs::path path_;
  fs::path tracked_;
  bool kept_ = false;
};

// The temporary file beside `target`, made, flushed and closed.
Result<std::unique_ptr<HeldTemp>> write_temp(const fs::path& target, std::string_view contents,
                                             std::optional<unsigned> mode) {
  const fs::path parent = target.parent_path();
  auto folder = platform::OpenFolder::open(parent.empty() ? fs::path(".") : parent);
  if (!folder) return fail(Error("Failed to write to temporary file", std::move(folder).error()));
  fs::path tracked;
  auto made = write_temp_in(*folder, target.filename().native(), contents, mode, tracked);
  if (!made) return fail(std::move(made).error());
  auto& [name, file] = *made;
  auto synced = file.sync();
  auto closed = file.close();
  fs::path beside = parent / name;
  auto temp = std::make_unique<HeldTemp>(std::move(*folder), std::move(name), std::move(beside), std::move(tracked));
  if (synced && closed) return temp;
  return fail(
      Error("Failed to write to temporary file", synced ? std::move(closed).error() : std::move(synced).error()));
}

// The write itself; `path` is the resolved target and the caller holds its
// lock. The temporary file is gone on every way out that does not rename it.
Result<void> write_locked(const fs::path& path, std::string_view contents, const detail::AtomicWriteSteps& steps,
                          const AtomicWriteOptions& options) {
  const fs::path parent = path.parent_path();
  // One look at the path answers both whether its folder is there (a file
  // is) and which bits the replacement keeps.
  std::error_code look_ec;
  const fs::file_status seen = fs::symlink_status(path, look_ec);
  const bool found = !look_ec && fs::exists(seen);
  if (!parent.empty() && !found) {
    if (auto made = platform::make_folders(parent); !made)
      return fail(Error("Failed to create parent directory", std::move(made).error()));
  }
  if (!has_file_name(path)) return fail(Error("Failed to write to temporary file", Error::from_errno(EISDIR)));

  // The replacement keeps the permissions the file has, for every writer: a
  // file its owner made private stays private.
  // A link replaced itself lends no bits of the file it named.
  std::optional<unsigned> mode = options.mode;
  if (!mode && found && !fs::is_symlink(seen)) {
    mode = static_cast<unsigned>(seen.permissions() & fs::perms::mask);
  } else if (!mode && !found && look_ec && look_ec != std::errc::no_such_file_or_directory) {
    // What could not be looked at is asked again by the write itself.
    mode = platform::file_mode(path);
  }
  // Flushed before the rename: a rename of unflushed data can leave an empty
  // file behind after a power cut.
  auto made = write_temp(path, contents, mode);
  if (!made) return fail(std::move(made).error());
  HeldTemp& temp = **made;

  Error last;
  for (int attempt = 1; attempt <= kAtomicWriteAttempts; ++attempt) {
    if (options.before_rename) {
      if (auto checked = options.before_rename(); !checked) return fail(std::move(checked).error());
    }
    auto renamed = steps.rename(temp.path(), path);
    if (renamed) {
      temp.keep();
      // The rename itself lives in the folder's entries.
      if (auto synced = platform::sync_folder(parent); !synced) {
        log::warn_once("atomic_write.sync_folder", kAtomicWriteLog, "could not flush folder {}: {}",
                       quoted_path(parent), synced.error().display());
      }
      return {};
    }
    last = std::move(renamed).error();
    if (attempt < kAtomicWriteAttempts) steps.sleep(attempt * kAtomicWriteRetryStep);
  }
  return fail(Error(fmt::format("could not replace {} after {} attempts — on Windows this is usually another "
                                "process holding the file open (antivirus, a search indexer, a sync agent); "
                                "the original is unchanged",
                                display_path(path), kAtomicWriteAttempts),
                    std::move(last)));
}

const detail::AtomicWriteSteps& real_steps() {
  static const detail::AtomicWriteSteps steps{
      [](const fs::path& from, const fs::path& to) { return platform::rename_path(from, to); },
      [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); },
  };
  return steps;
}

}  // namespace

std::size_t remove_temp_files_in_flight() { return TempsInFlight::instance().remove_all(); }

fs::path unique_temp_path(const fs::path& target) {
  fs::path temp = target;
  temp.replace_filename(temp_name(target.filename().native()));
  return temp;
}

namespace detail {

Result<void> write_file_atomically_with(const fs::path& path, std::string_view contents, const AtomicWriteSteps& steps,
                                        const AtomicWriteOptions& options) {
  if (!options.follow_link) {
    TargetLocks::Guard guard(lock_key(path));
    return write_locked(path, contents, steps, options);
  }
  auto target = resolve_links(path);
  if (!target) return fail(std::move(target).error());
  TargetLocks::Guard guard(lock_key(*target));
  return write_locked(*target, contents, steps, options);
}

}  // namespace detail

Result<bool> create_file_atomically(const fs::path& path, std::string_view contents) {
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    if (auto made = platform::make_folders(parent); !made)
      return fail(Error(fmt::format("Failed to create parent dir for {}", path.string()),
                        Error(platform::make_folders_failure_words(made.error()))));
  }
  auto made = write_temp(path, contents, std::nullopt);
  if (!made) return fail(std::move(made).error());
  HeldTemp& temp = **made;
  auto renamed = platform::rename_no_replace(temp.path(), path);
  if (!renamed || !*renamed) return renamed;
  temp.keep();
  (void)platform::sync_folder(parent);
  return true;
}

Result<void> write_file_atomically(const fs::path& path, std::string_view contents) {
  return detail::write_file_atomically_with(path, contents, real_steps());
}

Result<void> write_file_atomically(const fs::path& path, std::string_view contents, const AtomicWriteOptions& options) {
  return detail::write_file_atomically_with(path, contents, real_steps(), options);
}

namespace {

// The folders of a batch, each opened once: its entries are looked at, made
// and renamed relative to it.
class BatchFolders {
 public:
  // The index of the open folder at `path` (a failure is not kept: a
  // folder made later is opened then).
  Result<std::size_t> open(const fs::path& path) {
    for (std::size_t k = folders_.size(); k-- > 0;) {
      if (paths_[k] == path) return k;
    }
    auto folder = platform::OpenFolder::open(path);
    if (!folder) return fail(std::move(folder).error());
    paths_.push_back(path);
    folders_.push_back(std::move(*folder));
    return folders_.size() - 1;
  }
  const platform::OpenFolder& operator[](std::size_t k) const { return folders_[k]; }
  const fs::path& path(std::size_t k) const { return paths_[k]; }

 private:
  std::vector<fs::path> paths_;
  std::vector<platform::OpenFolder> folders_;
};

// One target of a batch: the file a write replaces (links followed), the
// folder it lies in and its name there.
struct BatchTarget {
  fs::path path;
  std::size_t folder = 0;
  std::string name;
  std::optional<unsigned> mode;
  std::optional<platform::EntryState> entry;  // what the one look found, when it was made in the folder
};

// The target of `given`: looked at relative to its folder when that opens
// and the entry is no link (the common case, one look); otherwise as
// write_file_atomically finds it, its folders made when it is new.
Result<BatchTarget> batch_target(const fs::path& given, BatchFolders& folders) {
  if (!has_file_name(given)) return fail(Error("Failed to write to temporary file", Error::from_errno(EISDIR)));
  if (auto k = folders.open(given.parent_path())) {
    std::string name = given.filename().native();
    if (auto entry = folders[*k].look(name.c_str()); entry && !(*entry && (*entry)->link)) {
      std::optional<unsigned> mode;
      if (*entry) mode = (*entry)->mode;
      return BatchTarget{
          .path = given, .folder = *k, .name = std::move(name), .mode = mode, .entry = std::move(*entry)};
    }
  }
  auto target = resolve_target(given);
  if (!target) return fail(std::move(target).error());
  if (!has_file_name(target->path)) return fail(Error("Failed to write to temporary file", Error::from_errno(EISDIR)));
  const fs::path parent = target->path.parent_path();
  // A target that is there has its folder; only a new one may need it made.
  if (!target->exists && !parent.empty()) {
    if (auto made = platform::make_folders(parent); !made)
      return fail(Error("Failed to create parent directory", std::move(made).error()));
  }
  auto k = folders.open(parent);
  if (!k) return fail(Error("Failed to write to temporary file", std::move(k).error()));
  std::string name = target->path.filename().native();
  return BatchTarget{
      .path = std::move(target->path), .folder = *k, .name = std::move(name), .mode = target->mode, .entry = {}};
}

// `flush_one` run for each of `n` files: on a disk side by side, since the
// file system commits flushes that wait together in one go, where one after
// the other each waits its own. A file system in memory has no device to
// wait for, and threads would cost more than its flushes.
void flush_side_by_side(std::size_t n, bool in_memory, const std::function<void(std::size_t)>& flush_one) {
  constexpr std::size_t kFlushers = 8;
  const std::size_t flushers_wanted = in_memory ? 1 : std::min(kFlushers, n);
  std::atomic<std::size_t> next{0};
  const auto flush = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) flush_one(i);
  };
  std::vector<std::jthread> flushers;
  for (std::size_t t = 1; t < flushers_wanted; ++t) flushers.emplace_back(flush);
  flush();
}

// The coarse clock's reading now, in nanoseconds.
long long coarse_clock_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

// What a batch holds between its steps.
struct FileBatch::State {
  std::vector<Result<void>> results;
  BatchFolders folders;
  std::vector<BatchTarget> targets;
  std::vector<std::unique_ptr<TargetLocks::Guard>> guards;
  bool stamps = false;
  long long written_after = 0;
  std::vector<std::string> temps;  // empty: not staged, or failed
  std::vector<fs::path> tracked;   // each temporary file as the files in flight know it
  std::vector<platform::OpenWrittenFile> open_files;
  std::vector<std::size_t> sizes;
  std::vector<char> backdated;
  bool committed = false;
};

FileBatch::FileBatch(std::span<const fs::path> paths, bool stamps) : state_(std::make_unique<State>()) {
  State& st = *state_;
  const std::size_t n = paths.size();
  st.results.resize(n);
  st.targets.resize(n);
  st.temps.resize(n);
  st.tracked.resize(n);
  st.open_files.resize(n);
  st.sizes.resize(n);
  st.backdated.resize(n, 0);
  st.stamps = stamps;
  // Each target's folder, name and lock, the locks taken in one order so
  // that two batches sharing targets cannot wait on each other.
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < n; ++i) {
    auto target = batch_target(paths[i], st.folders);
    if (!target) {
      st.results[i] = fail(std::move(target).error());
      continue;
    }
    st.targets[i] = std::move(*target);
    keys.push_back(lock_key(st.targets[i].path));
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (std::string& key : keys) st.guards.push_back(std::make_unique<TargetLocks::Guard>(std::move(key)));
  // With stamps asked for, each new file's modification time is put just
  // before the clock's reading taken here, before any file is written: any
  // later change of the file, even within the same tick of the clock, is
  // stamped at or after that reading, so the stamp taken after the rename
  // tells it apart.
  if (stamps) st.written_after = coarse_clock_ns();
}

FileBatch::~FileBatch() {
  if (!state_ || state_->committed) return;
  for (std::size_t i = 0; i < state_->temps.size(); ++i) {
    if (state_->temps[i].empty()) continue;
    (void)state_->open_files[i].close();
    state_->folders[state_->targets[i].folder].remove(state_->temps[i].c_str());
    untrack(state_->tracked[i]);
  }
}

const std::optional<platform::EntryState>& FileBatch::looked(std::size_t i) const { return state_->targets[i].entry; }

void FileBatch::stage(std::size_t i, std::string_view contents) {
  State& st = *state_;
  if (!st.results[i] || !st.temps[i].empty()) return;
  const BatchTarget& target = st.targets[i];
  auto made = write_temp_in(st.folders[target.folder], target.name, contents, target.mode, st.tracked[i]);
  if (!made) {
    st.results[i] = fail(std::move(made).error());
    return;
  }
  st.temps[i] = std::move(made->first);
  st.open_files[i] = std::move(made->second);
  st.sizes[i] = contents.size();
  if (st.stamps) st.backdated[i] = st.open_files[i].set_modified_time(st.written_after - 1).has_value();
}

std::vector<Result<void>> FileBatch::commit(std::vector<std::optional<platform::ReadFileState>>* replaced) {
  State& st = *state_;
  st.committed = true;
  const std::size_t n = st.temps.size();
  if (replaced) replaced->assign(n, std::nullopt);
  for (std::size_t i = 0; i < n; ++i) {
    if (st.results[i] && st.temps[i].empty())
      st.results[i] = fail(Error(fmt::format("nothing was written to {}", display_path(st.targets[i].path))));
  }
  // 1. Every staged file flushed, then closed, side by side.
  {
    const auto flush_one = [&](std::size_t i) {
      if (st.temps[i].empty()) return;
      auto synced = st.open_files[i].sync();
      auto closed = st.open_files[i].close();
      if (!synced)
        st.results[i] = fail(Error("Failed to write to temporary file", std::move(synced).error()));
      else if (!closed)
        st.results[i] = fail(Error("Failed to write to temporary file", std::move(closed).error()));
    };
    const auto first = std::find_if(st.temps.begin(), st.temps.end(), [](const std::string& t) { return !t.empty(); });
    const bool in_memory = first == st.temps.end() ||
                           platform::in_memory_file_system(
                               st.folders.path(st.targets[static_cast<std::size_t>(first - st.temps.begin())].folder));
    flush_side_by_side(n, in_memory, flush_one);
  }
  // 2. Only then renamed, each over its target (a rename of unflushed data can
  // leave an empty file behind after a power cut), and each folder that
  // changed flushed once.
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < n; ++i) {
    if (st.temps[i].empty()) continue;
    const BatchTarget& target = st.targets[i];
    const platform::OpenFolder& folder = st.folders[target.folder];
    if (st.results[i]) {
      if (auto renamed = folder.rename(st.temps[i].c_str(), target.name.c_str()); renamed) {
        if (changed.empty() || changed.back() != target.folder) changed.push_back(target.folder);
        // The stamp of the file this batch wrote, when it is still that file
        // (the time it was given, to the nanosecond, and its size).
        if (replaced && st.backdated[i]) {
          if (auto entry = folder.look(target.name.c_str()); entry && *entry && (*entry)->regular &&
                                                             (*entry)->stamp.modified_ns == st.written_after - 1 &&
                                                             (*entry)->stamp.size == st.sizes[i])
            (*replaced)[i] = platform::ReadFileState{.stamp = (*entry)->stamp};
        }
        continue;
      } else {
        st.results[i] =
            fail(Error(fmt::format("could not replace {}; the original is unchanged", display_path(target.path)),
                       std::move(renamed).error()));
      }
    }
    folder.remove(st.temps[i].c_str());
  }
  for (const fs::path& tracked : st.tracked) untrack(tracked);
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  for (std::size_t k : changed) {
    if (auto synced = st.folders[k].sync(); !synced)
      log::warn_once("atomic_write.sync_folder", kAtomicWriteLog, "could not flush folder {}: {}",
                     quoted_path(st.folders.path(k)), synced.error().display());
  }
  st.guards.clear();
  return std::move(st.results);
}

std::vector<Result<void>> write_files_atomically(std::span<const FileReplacement> files) {
  return write_files_atomically(files, nullptr);
}

std::vector<Result<void>> write_files_atomically(std::span<const FileReplacement> files,
                                                 std::vector<std::optional<platform::ReadFileState>>* replaced) {
  std::vector<fs::path> paths;
  paths.reserve(files.size());
  for (const FileReplacement& file : files) paths.push_back(file.path);
  FileBatch batch(paths, replaced != nullptr);
  for (std::size_t i = 0; i < files.size(); ++i) batch.stage(i, files[i].contents);
  return batch.commit(replaced);
}

Result<bool> write_file_atomically_if_changed(const fs::path& path, std::string_view contents) {
  auto target = resolve_links(path);
  if (!target) return fail(std::move(target).error());
  // Compare and write under one lock, so a writer of the same file in this
  // process cannot slip in between.
  TargetLocks::Guard guard(lock_key(*target));
  if (auto current = platform::read_file(*target); current && *current == contents && is_valid_utf8(*current)) {
    return true;
  }
  if (auto written = write_locked(*target, contents, real_steps(), {}); !written) {
    return fail(std::move(written).error());
  }
  return false;
}

NewFileBatch::~NewFileBatch() {
  for (Staged& file : staged_) {
    (void)file.file.close();
    file.folder->remove(file.temp.c_str());
    untrack(file.tracked);
  }
}

Result<void> NewFileBatch::stage(const platform::OpenFolder& folder, std::string name, std::string_view contents) {
  fs::path tracked;
  auto made = write_temp_in(folder, name, contents, std::nullopt, tracked);
  if (!made) return fail(std::move(made).error());
  staged_.push_back({.folder = &folder,
                     .name = std::move(name),
                     .temp = std::move(made->first),
                     .tracked = std::move(tracked),
                     .file = std::move(made->second)});
  return {};
}

std::vector<Result<bool>> NewFileBatch::commit() {
  std::vector<Staged> files = std::exchange(staged_, {});
  std::vector<Result<bool>> results;
  results.reserve(files.size());
  // Every new file on stable storage before any takes its name.
  results.assign(files.size(), true);
  const bool in_memory = !files.empty() && files.front().folder->in_memory();
  flush_side_by_side(files.size(), in_memory, [&](std::size_t i) {
    auto synced = files[i].file.sync();
    auto closed = files[i].file.close();
    if (synced && closed) return;
    results[i] = fail(
        Error("Failed to write to temporary file", synced ? std::move(closed).error() : std::move(synced).error()));
  });
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (results[i]) continue;
    files[i].folder->remove(files[i].temp.c_str());
    files[i].temp.clear();
  }
  std::vector<const platform::OpenFolder*> changed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    Staged& file = files[i];
    if (file.temp.empty()) continue;
    auto renamed = file.folder->rename_no_replace(file.temp.c_str(), file.name.c_str());
    if (!renamed || !*renamed) file.folder->remove(file.temp.c_str());
    if (!renamed) {
      results[i] = fail(std::move(renamed).error());
      continue;
    }
    results[i] = *renamed;
    if (*renamed && std::find(changed.begin(), changed.end(), file.folder) == changed.end()) {
      changed.push_back(file.folder);
    }
  }
  for (const Staged& file : files) untrack(file.tracked);
  // The names made last to the disk, each folder once: a file whose name
  // cannot be flushed is not reported made.
  for (const platform::OpenFolder* folder : changed) {
    if (auto synced = folder->sync(); !synced) {
      for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].folder == folder && results[i] && *results[i]) results[i] = fail(synced.error());
      }
    }
  }
  return results;
}

}  // namespace qm::base
