#include "core-lib/services/registry_index/index_room.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "core-lib/services/registry_index/schema.h"
#include "base/log.h"
#include "base/room_text.h"
#include "platform/files.h"

namespace qm::index {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kCopySuffixes[] = {"", "-wal", "-shm"};

// A kept copy of the index: the database file's path (its -wal and -shm,
// when it has them, go with it), when it was set aside and its bytes.
struct KeptCopy {
  fs::path file;
  long long set_aside_ns = 0;
  std::uint64_t bytes = 0;
};

// The copies kept beside `db_path`, oldest first: the `.corrupt` file of an
// open and each `.damaged-*` set, by when they were set aside (a rename
// stamps the entry's change time; a copy's own time is its last write).
std::vector<KeptCopy> kept_copies(const fs::path& db_path) {
  const std::string name = db_path.filename().string();
  const std::string prefix = name + ".damaged-";
  fs::path corrupt = db_path;
  corrupt.replace_extension("sqlite.corrupt");
  std::vector<KeptCopy> copies;
  const auto keep = [&](const fs::path& file) {
    if (const auto stamp = platform::file_stamp(file)) copies.push_back({file, stamp->changed_ns, stamp->size});
  };
  std::error_code ec;
  for (fs::directory_iterator it(db_path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.starts_with(prefix) && !entry.ends_with("-wal") && !entry.ends_with("-shm")) keep(it->path());
  }
  keep(corrupt);
  std::sort(copies.begin(), copies.end(), [](const KeptCopy& a, const KeptCopy& b) {
    return a.set_aside_ns != b.set_aside_ns ? a.set_aside_ns < b.set_aside_ns : a.file < b.file;
  });
  return copies;
}

// The largest size the index was seen to have in this process: a copy
// removed for room still tells how much room its rebuild needs.
std::atomic<std::uint64_t> g_index_bytes{0};

std::uint64_t remember_index_bytes(std::uint64_t bytes) {
  std::uint64_t seen = g_index_bytes.load();
  while (bytes > seen && !g_index_bytes.compare_exchange_weak(seen, bytes)) {}
  return std::max(seen, bytes);
}

std::uint64_t file_bytes(const fs::path& file) {
  const auto stamp = platform::file_stamp(file);
  return stamp ? stamp->size : 0;
}

std::optional<std::uint64_t> free_bytes(const fs::path& folder) {
  std::error_code ec;
  const fs::space_info space = fs::space(folder, ec);
  if (ec) return std::nullopt;
  return space.available;
}

// The least room a rebuild is told to need, however small the index.
constexpr std::uint64_t kLeastRebuildRoom = 1u << 20;

struct RoomRecord {
  std::mutex lock;
  std::optional<IndexRoomShortage> shortage;
};

RoomRecord& room_record() {
  static RoomRecord* record = new RoomRecord;  // never destroyed: read while the process exits
  return *record;
}

struct ReadErrorRecord {
  std::mutex lock;
  std::filesystem::path folder;
  std::optional<std::chrono::steady_clock::time_point> last;
};

ReadErrorRecord& read_error_record() {
  static ReadErrorRecord* record = new ReadErrorRecord;  // never destroyed: read while the process exits
  return *record;
}

constexpr std::string_view kDiskHolding = "The disk holding ";
constexpr std::string_view kReportedReadErrors = " reported read errors while the vault's index was read:";

bool says_disk_full(const Error& failure) {
  for (const Error* e = &failure; e != nullptr; e = e->cause()) {
    if (e->os_error() == ENOSPC || e->os_error() == EDQUOT) return true;
    const std::string& text = e->message();
    if (text.find("database or disk is full") != std::string::npos ||
        text.find("No space left on device") != std::string::npos ||
        text.find("Disk quota exceeded") != std::string::npos)
      return true;
  }
  return false;
}

}  // namespace

void trim_kept_index_copies(const fs::path& db_path) {
  std::vector<KeptCopy> copies = kept_copies(db_path);
  if (copies.empty()) return;
  std::uint64_t index_bytes = file_bytes(db_path);
  for (const KeptCopy& copy : copies) index_bytes = std::max(index_bytes, copy.bytes);
  index_bytes = remember_index_bytes(index_bytes);
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const std::size_t left = copies.size() - i;
    const std::optional<std::uint64_t> room = free_bytes(db_path.parent_path());
    const bool short_of_room = room && *room < 2 * index_bytes;
    if (left <= kKeptDamagedIndexes && !short_of_room) break;
    for (std::string_view suffix : kCopySuffixes) {
      const fs::path file = copies[i].file.string() + std::string(suffix);
      if (auto removed = platform::empty_and_remove(file); !removed)
        log::warn(kLogTarget, "Could not remove the kept damaged index {}: {}", file.string(),
                  removed.error().display());
    }
    if (short_of_room)
      log::warn(kLogTarget,
                "Removed the kept damaged index {} to leave room for the rebuild: {} bytes were free, and the index "
                "takes {}",
                copies[i].file.string(), *room, index_bytes);
    else
      log::info(kLogTarget, "Removed the kept damaged index {}: at most {} such copy is kept", copies[i].file.string(),
                kKeptDamagedIndexes);
  }
}

std::optional<IndexRoomShortage> room_shortage_of(const fs::path& db_path, const Error& failure) {
  if (!says_disk_full(failure)) return std::nullopt;
  const fs::path folder = db_path.parent_path();
  const std::uint64_t index_bytes = remember_index_bytes(file_bytes(db_path));
  const std::uint64_t free = free_bytes(folder).value_or(0);
  // The disk said it was full while more than the estimate is free (other
  // writers took the room meanwhile, or the estimate is short): it needs
  // more than it has.
  std::uint64_t needed = std::max(2 * index_bytes, kLeastRebuildRoom);
  if (needed <= free) needed = free + kLeastRebuildRoom;
  return IndexRoomShortage{folder, free, needed};
}

void note_index_room_shortage(std::optional<IndexRoomShortage> shortage) {
  RoomRecord& record = room_record();
  std::lock_guard guard(record.lock);
  record.shortage = std::move(shortage);
}

std::optional<IndexRoomShortage> index_room_shortage() {
  RoomRecord& record = room_record();
  std::lock_guard guard(record.lock);
  return record.shortage;
}

std::string index_room_text(const IndexRoomShortage& shortage) {
  return fmt::format(
      "The disk holding {} is full: {} is free, and the daemon needs at least {} to rebuild the vault's index. "
      "Free some space; it goes on by itself.",
      shortage.folder.string(), base::room_text(shortage.free, base::RoomRounding::down),
      base::room_text(shortage.needed, base::RoomRounding::up));
}

std::string index_read_errors_text(const fs::path& folder) {
  return fmt::format(
      "{}{}{} the notes on that disk may be at risk. Copy the vault to another disk soon and have this one "
      "checked; the index is read again by itself.",
      kDiskHolding, folder.string(), kReportedReadErrors);
}

bool says_index_read_errors(std::string_view text) {
  return text.starts_with(kDiskHolding) && text.find(kReportedReadErrors) != std::string_view::npos;
}

void note_index_read_errors(const fs::path& folder) {
  ReadErrorRecord& record = read_error_record();
  std::lock_guard guard(record.lock);
  record.folder = folder;
  record.last = std::chrono::steady_clock::now();
}

std::optional<fs::path> index_read_errors() {
  ReadErrorRecord& record = read_error_record();
  std::lock_guard guard(record.lock);
  if (!record.last || std::chrono::steady_clock::now() - *record.last >= kReadErrorsToldFor) return std::nullopt;
  return record.folder;
}

std::chrono::milliseconds room_back_off(unsigned failures_in_a_row) {
  const unsigned doubling = std::min(failures_in_a_row, 6u);
  return std::min<std::chrono::milliseconds>(std::chrono::seconds(1) * (1u << doubling), std::chrono::minutes(1));
}

}  // namespace qm::index
