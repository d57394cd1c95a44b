#include "core-lib/utils/atomic_write.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "core-lib/utils/fs_error.h"
#include "core-lib/utils/log.h"
#include "core-lib/utils/text.h"
#include "platform/files.h"
#include "platform/system.h"

namespace qm::utils {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "utils::atomic_write";

// Two writers of one target, or of two targets that share a temporary name,
// would otherwise write into the same temporary file at once. Each temporary
// path gets a lock while anyone uses it.
class TempPathLocks {
  struct Slot {
    std::mutex lock;
    int users = 0;
  };

 public:
  // Holds the lock of one temporary path for its lifetime.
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
  static TempPathLocks& instance() {
    static TempPathLocks locks;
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

std::string lock_key(const fs::path& temp) {
  std::error_code ec;
  fs::path abs = fs::absolute(temp, ec);
  return (ec ? temp : abs).lexically_normal().native();
}

bool has_file_name(const fs::path& path) {
  const fs::path name = path.filename();
  return !name.empty() && name != "." && name != "..";
}

// A temporary name no other writer uses: hidden, with the process id and a
// counter of this process.
fs::path unique_temp_path(const fs::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  fs::path temp = target;
  temp.replace_filename(fmt::format(".{}.{}.{}.tmp", target.filename().native(), platform::current_process_id(), ++counter));
  return temp;
}

// The file a write to `path` replaces: symbolic links followed, a chain of
// them too, so that the link stays and the file it names gets the new bytes.
Result<fs::path> resolve_links(const fs::path& path) {
  constexpr int kMaxLinks = 40;
  fs::path current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
    fs::path next = fs::read_symlink(current, ec);
    if (ec) return fail(Error("Failed to follow the link " + display_path(current), Error::from_errno(ec.value())));
    current = next.is_absolute() ? std::move(next) : current.parent_path() / next;
  }
  return fail(Error("Failed to follow the link " + display_path(path), Error::from_errno(ELOOP)));
}

// The write itself; `path` is the resolved target and the caller holds the
// lock of its temporary path (when it is shared). The temporary file is gone
// on every way out that does not rename it.
Result<void> write_locked(const fs::path& path, const fs::path& temp, std::string_view contents,
                          const detail::AtomicWriteSteps& steps, const AtomicWriteOptions& options) {
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(Error("Failed to create parent directory", Error::from_errno(ec.value())));
  }
  if (!has_file_name(path)) return fail(Error("Failed to write to temporary file", Error::from_errno(EISDIR)));

  const auto drop_temp = [&] {
    std::error_code ignored;
    fs::remove(temp, ignored);
  };
  // The replacement keeps the permissions the file has, for every writer: a
  // file its owner made private stays private.
  const std::optional<unsigned> mode = platform::file_mode(path);
  // Flushed before the rename: a rename of unflushed data can leave an empty
  // file behind after a power cut.
  if (auto written = platform::write_file_synced(temp, contents, mode); !written) {
    // A partial file would hold the space the next save needs on a full disk.
    drop_temp();
    return fail(Error("Failed to write to temporary file", std::move(written).error()));
  }

  Error last;
  for (int attempt = 1; attempt <= kAtomicWriteAttempts; ++attempt) {
    if (options.before_rename) {
      if (auto checked = options.before_rename(); !checked) {
        drop_temp();
        return fail(std::move(checked).error());
      }
    }
    auto renamed = steps.rename(temp, path);
    if (renamed) {
      // The rename itself lives in the folder's entries.
      if (auto synced = platform::sync_folder(parent); !synced) {
        log::warn_once("atomic_write.sync_folder", kLogTarget, "could not flush folder {}: {}",
                       quoted_path(parent), synced.error().display());
      }
      return {};
    }
    last = std::move(renamed).error();
    if (attempt < kAtomicWriteAttempts) steps.sleep(attempt * kAtomicWriteRetryStep);
  }
  drop_temp();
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

fs::path atomic_temp_path(const fs::path& target) {
  std::string name = target.filename().native();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    name += ".tmp";
  } else {
    name.replace(dot + 1, std::string::npos, "tmp");
  }
  fs::path temp = target;
  temp.replace_filename(name);
  return temp;
}

namespace detail {

Result<void> write_file_atomically_with(const fs::path& path, std::string_view contents,
                                        const AtomicWriteSteps& steps, const AtomicWriteOptions& options) {
  auto target = resolve_links(path);
  if (!target) return fail(std::move(target).error());
  if (options.unique_temp) return write_locked(*target, unique_temp_path(*target), contents, steps, options);
  const fs::path temp = atomic_temp_path(*target);
  TempPathLocks::Guard guard(lock_key(temp));
  return write_locked(*target, temp, contents, steps, options);
}

}  // namespace detail

Result<bool> create_file_atomically(const fs::path& path, std::string_view contents) {
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(Error(fmt::format("Failed to create parent dir for {}", path.string()), Error(ec.message())));
  }
  const fs::path temp = unique_temp_path(path);
  if (auto w = platform::write_file_synced(temp, contents); !w) {
    std::error_code ec;
    fs::remove(temp, ec);
    return std::unexpected(std::move(w.error()));
  }
  auto renamed = platform::rename_no_replace(temp, path);
  if (!renamed || !*renamed) {
    std::error_code ec;
    fs::remove(temp, ec);
    return renamed;
  }
  (void)platform::sync_folder(parent);
  return true;
}

Result<void> write_file_atomically(const fs::path& path, std::string_view contents) {
  return detail::write_file_atomically_with(path, contents, real_steps());
}

Result<void> write_file_atomically(const fs::path& path, std::string_view contents,
                                   const AtomicWriteOptions& options) {
  return detail::write_file_atomically_with(path, contents, real_steps(), options);
}

Result<bool> write_file_atomically_if_changed(const fs::path& path, std::string_view contents) {
  auto target = resolve_links(path);
  if (!target) return fail(std::move(target).error());
  const fs::path temp = atomic_temp_path(*target);
  // Compare and write under one lock, so a writer of the same file in this
  // process cannot slip in between.
  TempPathLocks::Guard guard(lock_key(temp));
  if (auto current = platform::read_file(*target); current && *current == contents && is_valid_utf8(*current)) {
    return true;
  }
  if (auto written = write_locked(*target, temp, contents, real_steps(), {}); !written) {
    return fail(std::move(written).error());
  }
  return false;
}

}  // namespace qm::utils
