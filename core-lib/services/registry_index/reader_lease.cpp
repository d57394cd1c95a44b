#include "core-lib/services/registry_index/reader_lease.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace qm::index {

namespace fs = std::filesystem;

struct KeptReader {
  fs::path path;
  std::string purpose;
  platform::FileId id;
  std::optional<Connection> connection;
  bool out = false;
  std::uint64_t last_used = 0;
};

namespace {

// A thread keeps a few: the index of the vault, and now and then another
// file (a test's, a vault switched to); the least recently used goes first.
constexpr std::size_t kKeptPerThread = 4;

struct ThreadReaders {
  std::vector<std::unique_ptr<KeptReader>> kept;
  std::uint64_t uses = 0;
};

ThreadReaders& thread_readers() {
  thread_local ThreadReaders readers;
  return readers;
}

Result<Connection> open_set_up(const fs::path& db_path, const std::function<Result<void>(Connection&)>& set_up) {
  auto db = Connection::open_read_only(db_path);
  if (!db) return db;
  if (set_up) {
    if (auto r = set_up(*db); !r) return fail(r.error());
  }
  return db;
}

}  // namespace

ReaderLease::ReaderLease(KeptReader* kept, std::unique_ptr<Connection> own)
    : kept_(kept), own_(std::move(own)), connection_(kept ? &*kept->connection : own_.get()) {}

ReaderLease::ReaderLease(ReaderLease&& other) noexcept
    : kept_(std::exchange(other.kept_, nullptr)),
      own_(std::move(other.own_)),
      connection_(std::exchange(other.connection_, nullptr)) {}

ReaderLease::~ReaderLease() {
  if (kept_) kept_->out = false;
}

Result<ReaderLease> lease_read_only(const fs::path& db_path, std::string_view purpose,
                                    const std::function<Result<void>(Connection&)>& set_up) {
  const std::optional<platform::FileId> id = platform::file_id(db_path);
  ThreadReaders& readers = thread_readers();
  auto& kept = readers.kept;
  auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k->path == db_path && k->purpose == purpose; });
  if (!id || (it != kept.end() && (*it)->out)) {
    // No file to keep a connection of (opening says why), or this thread's
    // is already out: a connection for this lease alone.
    auto db = open_set_up(db_path, set_up);
    if (!db) return fail(db.error());
    return ReaderLease(nullptr, std::make_unique<Connection>(std::move(*db)));
  }
  if (it == kept.end()) {
    if (kept.size() >= kKeptPerThread) {
      auto oldest = std::min_element(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return !a->out && (b->out || a->last_used < b->last_used);
      });
      if (!(*oldest)->out) kept.erase(oldest);
    }
    auto made = std::make_unique<KeptReader>();
    made->path = db_path;
    made->purpose = std::string(purpose);
    kept.push_back(std::move(made));
    it = std::prev(kept.end());
  }
  KeptReader& reader = **it;
  if (!reader.connection || reader.id != *id) {
    // First use, or another file now lies at the path (a rebuild swapped
    // it in): the connection of the old one is closed.
    reader.connection.reset();
    auto db = open_set_up(db_path, set_up);
    if (!db) {
      kept.erase(it);
      return fail(db.error());
    }
    reader.connection.emplace(std::move(*db));
    reader.id = *id;
  }
  reader.out = true;
  reader.last_used = ++readers.uses;
  return ReaderLease(&reader, nullptr);
}

}  // namespace qm::index
