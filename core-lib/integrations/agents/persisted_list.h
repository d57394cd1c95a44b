// A small list of records that lives in memory behind one lock and is
// mirrored, after every change, to a JSON file in the vault's cache folder,
// so that it outlives the daemon. Loaded lazily on first use; a file that
// cannot be read or parsed counts as an empty list and is overwritten by the
// next save. The file is replaced in one step (temporary file, rename), so a
// crash leaves either the old list or the new one, never half of one.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/codec/codec.h"
#include "core-lib/utils/atomic_write.h"
#include "core-lib/utils/log.h"
#include "platform/files.h"

namespace qm::agents {

// The local time as RFC 3339 to whole seconds with a numeric offset
// ("2025-03-01T10:20:30+01:00").
std::string local_rfc3339(std::time_t at);

template <typename T>
class PersistedList {
 public:
  using Path = std::function<std::filesystem::path()>;
  explicit PersistedList(Path path) : path_(std::move(path)) {}

  // Runs `fn` on the list under the lock; saves when it answers true.
  template <typename Fn>
  auto with(Fn&& fn) {
    std::lock_guard lock(mutex_);
    load_once();
    return fn(items_, [this] { save(); });
  }
  std::vector<T> snapshot() {
    std::lock_guard lock(mutex_);
    load_once();
    return items_;
  }
  std::filesystem::path path() const { return path_(); }
  // Forget the list in memory; the next use loads the file again.
  void reload() {
    std::lock_guard lock(mutex_);
    loaded_ = false;
    items_.clear();
  }

 private:
  void load_once() {
    if (loaded_) return;
    loaded_ = true;
    items_.clear();
    auto text = platform::read_file(path_());
    if (!text) return;
    if (auto parsed = codec::read_from_text<std::vector<T>>(*text)) items_ = std::move(*parsed);
  }
  void save() {
    const auto p = path_();
    if (auto written = utils::write_file_atomically(p, codec::to_json_text(items_, json::Layout::pretty)); !written)
      log::warn("quillmoor::integrations::claude::lists", "could not write {}: {}", p.string(),
                written.error().display());
  }

  Path path_;
  std::mutex mutex_;
  bool loaded_ = false;
  std::vector<T> items_;
};

}  // namespace qm::agents
