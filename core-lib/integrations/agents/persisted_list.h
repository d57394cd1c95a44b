// A small list of records that lives in memory behind one lock and is
// mirrored, after every change, to a JSON file in the vault's cache folder,
// so that it outlives the daemon. Loaded lazily on first use. The file is
// replaced in one step (temporary file, rename), so a crash leaves either the
// old list or the new one, never half of one.
//
// A file that does not read as a whole is never lost: the entries that read
// on their own are kept, the file as it was is kept beside it as
// "<name>.bad" (".bad.2", … when that name is taken by another one), and a
// warning says so. A file that cannot be read at all is moved to that name.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "platform/files.h"

namespace qm::agents {

// The local time as RFC 3339 to whole seconds with a numeric offset
// ("2025-03-01T10:20:30+01:00").
std::string local_rfc3339(std::time_t at);

namespace detail {

inline constexpr std::string_view kListsLog = "quillmoor::integrations::claude::lists";

// The text of a list file; none when there is no file. A file that exists
// but cannot be read is moved aside (and named in a warning) so that the next
// save does not replace what it holds.
std::optional<std::string> read_list_file(const std::filesystem::path& path);

// Keeps the file's text `text` beside it, as it was, and says in a warning
// why (`kept` entries of `total` read; `why` the first failure).
void keep_list_file_aside(const std::filesystem::path& path, std::string_view text, std::size_t kept, std::size_t total,
                          const Error& why);

}  // namespace detail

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
    const std::filesystem::path file = path_();
    std::optional<std::string> text = detail::read_list_file(file);
    if (!text) return;
    Result<std::vector<T>> parsed = codec::read_from_text<std::vector<T>>(*text);
    if (parsed) {
      items_ = std::move(*parsed);
      return;
    }
    // Entry by entry: one damaged entry costs only itself.
    std::size_t total = 0;
    if (Result<json::Value> value = json::parse(*text); value && value->is_array()) {
      total = value->as_array().size();
      for (json::Value& entry : value->as_array()) {
        if (Result<T> item = codec::read_from_value<T>(std::move(entry))) items_.push_back(std::move(*item));
      }
    }
    detail::keep_list_file_aside(file, *text, items_.size(), total, parsed.error());
  }
  void save() {
    const auto p = path_();
    if (auto written = base::write_file_atomically(p, codec::to_json_text(items_, json::Layout::pretty)); !written)
      log::warn(detail::kListsLog, "could not write {}: {}", p.string(), written.error().display());
  }

  Path path_;
  std::mutex mutex_;
  bool loaded_ = false;
  std::vector<T> items_;
};

}  // namespace qm::agents
