#include "core-lib/services/registry_index/full_text_apart.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <utility>

#include "core-lib/services/registry_index/schema.h"
#include "base/log.h"

namespace qm::index {
namespace {

// The rows read are handed to the helper in pieces of about this size, and
// each piece is freed once inserted.
constexpr std::size_t kChunkBytes = std::size_t{4} << 20;

// The name the rebuild's connection knows the table in memory by.
constexpr std::string_view kSchema = "full_text_apart";

// What a full-text table stores. Its configuration table is made the same by
// the CREATE on either side.
constexpr std::string_view kStoredTables[] = {"registry_fts_data", "registry_fts_idx", "registry_fts_content",
                                              "registry_fts_docsize"};

// Databases in memory are shared across the process by name: each build has
// one of its own.
std::string memory_uri() {
  static std::atomic<unsigned> builds{0};
  return fmt::format("file:/quillmoor-full-text-{}?vfs=memdb", builds.fetch_add(1) + 1);
}

}  // namespace

FullTextApart::FullTextApart(Connection& db, std::size_t budget) : db_(db), budget_(budget), uri_(memory_uri()) {}

FullTextApart::~FullTextApart() {
  give_up("the rebuild ended first");
  if (helper_.joinable()) helper_.join();
  release();
  if (attached_)
    log::warn(kLogTarget, "The full-text table built apart could not be let go of before the connection closes");
}

void FullTextApart::give_up(std::string why) {
  std::lock_guard lock(mutex_);
  if (given_up_) return;
  given_up_ = true;
  why_ = std::move(why);
  waiting_.clear();
  changed_.notify_all();
}

Result<void> FullTextApart::start() {
  auto source = db_.prepare(kFtsSourceSql);
  if (!source) return fail(source.error());
  helper_ = std::jthread([this] { build(); });
  auto chunk = std::make_unique<Chunk>();
  std::size_t read = 0;
  // Hands the chunk over; false once the build is given up.
  auto hand_over = [&] {
    std::lock_guard lock(mutex_);
    if (given_up_) return false;
    waiting_.push_back(std::move(chunk));
    chunk = std::make_unique<Chunk>();
    changed_.notify_one();
    return true;
  };
  for (;;) {
    auto row = source->step();
    if (!row) {
      give_up("its rows could not be read");
      return fail(row.error());
    }
    if (!*row) break;
    for (int column = 0; column < 4; ++column) {
      const ColumnType type = source->column_type(column);
      if (type != ColumnType::text && type != ColumnType::null) {
        // Only text is ever stored there; anything else goes in as it is.
        give_up("a row holds a value other than text");
        return {};
      }
      const std::string_view text = source->raw_text(column);
      chunk->values.push_back({chunk->bytes.size(), text.size(), type == ColumnType::null});
      chunk->bytes.append(text);
      read += text.size();
    }
    if (read > budget_) {
      give_up(fmt::format("its rows take more than {:.1f} MiB", static_cast<double>(budget_) / (1 << 20)));
      return {};
    }
    if (chunk->bytes.size() >= kChunkBytes && !hand_over()) return {};
  }
  if (!chunk->values.empty() && !hand_over()) return {};
  std::lock_guard lock(mutex_);
  all_read_ = true;
  changed_.notify_all();
  return {};
}

void FullTextApart::build() {
  Result<void> built = [&]() -> Result<void> {
    auto opened = Connection::open(uri_);
    if (!opened) return fail(opened.error());
    apart_.emplace(std::move(*opened));
    Connection& apart = *apart_;
    auto page_size = apart.query_int("PRAGMA page_size");
    if (!page_size) return fail(page_size.error());
    // The table in memory is thrown away on any failure: it needs no journal.
    for (const std::string& sql :
         {std::string("PRAGMA journal_mode=OFF"),
          fmt::format("PRAGMA max_page_count={}",
                      budget_ / static_cast<std::size_t>(std::max<std::int64_t>(*page_size, 512))),
          std::string(kCreateFtsSql), std::string("BEGIN")})
      if (auto r = apart.execute(sql); !r) return r;
    auto insert = apart.prepare(kInsertFtsRowSql);
    if (!insert) return fail(insert.error());
    for (;;) {
      std::unique_ptr<Chunk> chunk;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return given_up_ || all_read_ || !waiting_.empty(); });
        if (given_up_) return {};
        if (waiting_.empty()) break;
        chunk = std::move(waiting_.front());
        waiting_.pop_front();
      }
      const std::vector<Chunk::Value>& values = chunk->values;
      for (std::size_t row = 0; row + 4 <= values.size(); row += 4) {
        for (int column = 0; column < 4; ++column) {
          const Chunk::Value& value = values[row + static_cast<std::size_t>(column)];
          auto bound = value.null
                           ? insert->bind_null(column + 1)
                           : insert->bind(column + 1, std::string_view(chunk->bytes).substr(value.at, value.size));
          if (!bound) return bound;
        }
        if (auto r = insert->run(); !r) return r;
      }
    }
    return apart.execute("COMMIT");
  }();
  if (!built) give_up(built.error().display());
}

Result<void> FullTextApart::finish() {
  {
    // When start() stopped early the helper waits for more rows.
    std::lock_guard lock(mutex_);
    all_read_ = true;
    changed_.notify_all();
  }
  if (helper_.joinable()) helper_.join();
  if (auto r = db_.execute(kCreateFtsSql); !r) return r;
  if (!given_up_ && apart_) {
    if (auto r = db_.execute(fmt::format("ATTACH '{}' AS {}", uri_, kSchema)); r) {
      attached_ = true;
    } else {
      give_up(r.error().display());
    }
  }
  // The rebuild's connection holds the table in memory from here on.
  apart_.reset();
  if (!attached_) {
    log::info(kLogTarget, "Refilling the full-text table in place: {}", why_);
    return db_.execute(kRefillFtsSql);
  }
  for (std::string_view table : kStoredTables)
    if (auto r = db_.execute(
            fmt::format("DELETE FROM main.{0}; INSERT INTO main.{0} SELECT * FROM {1}.{0}", table, kSchema));
        !r)
      return r;
  copied_ = true;
  return {};
}

void FullTextApart::release() {
  apart_.reset();
  if (attached_ && db_.execute(fmt::format("DETACH DATABASE {}", kSchema))) attached_ = false;
}

}  // namespace qm::index
