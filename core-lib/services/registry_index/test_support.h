// Test support for the registry index: a captured log and a fresh index in a
// private temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core-lib/services/registry_index/registry_index.h"
#include "base/testing/log_capture.h"
#include "platform/testing/temp_dir.h"

namespace qm::index::testing {

using qm::testing::LogCapture;

// Collects the progress reports of index work (from any thread).
struct ProgressLog {
  std::mutex mutex;
  std::vector<std::pair<std::uint32_t, std::string>> reports;

  IndexProgress sink() {
    return [this](std::uint32_t percent, std::string_view message) {
      std::lock_guard guard(mutex);
      reports.emplace_back(percent, std::string(message));
    };
  }
  std::vector<std::uint32_t> percents() {
    std::lock_guard guard(mutex);
    std::vector<std::uint32_t> out;
    for (const auto& report : reports) out.push_back(report.first);
    return out;
  }
};

// Tests stand a fresh index for a built one, its rows put in by hand: its
// mark that it holds none of the vault's rows until its rebuild (which
// readers refuse it for) says instead that the rows stand, the rebuild
// still asked for.
inline void rows_stand_until_rebuild(RegistryIndex& index) {
  auto db = index.lock();
  if (rebuild_pending(*db)) {
    EXPECT_TRUE(mark_rebuild_pending(*db, PendingRows::kept));
  }
}

// A vault folder with "Registry" and an index in ".cache".
struct TempIndex {
  qm::testing::TempDir dir;
  std::filesystem::path registry = dir / "Registry";
  std::filesystem::path db_path = dir / ".cache" / "registry_index.sqlite";
  RegistryIndexHandle index;

  TempIndex() {
    std::filesystem::create_directories(registry);
    reopen();
    if (index) rows_stand_until_rebuild(*index);
  }
  void reopen() {
    index.reset();
    auto opened = open_registry_index_at(registry, db_path);
    if (!opened)
      ADD_FAILURE() << opened.error().display();
    else
      index = *opened;
  }
  // Runs a batch of SQL on the handle's connection; fails the test on error.
  void exec(std::string_view sql) {
    auto db = index->lock();
    auto r = db->execute(sql);
    if (!r) ADD_FAILURE() << sql << ": " << r.error().display();
  }
  std::int64_t query_int(std::string_view sql) {
    auto db = index->lock();
    auto r = db->query_int(sql);
    if (!r) ADD_FAILURE() << sql << ": " << r.error().display();
    return r.value_or(-1);
  }
  // The first column of the first row as text ("NULL" for NULL, "<none>" without a row).
  std::string query_text(std::string_view sql) {
    auto db = index->lock();
    auto stmt = db->prepare(sql);
    if (!stmt) {
      ADD_FAILURE() << sql << ": " << stmt.error().display();
      return "<error>";
    }
    auto row = stmt->step();
    if (!row || !*row) return "<none>";
    if (stmt->column_type(0) == ColumnType::null) return "NULL";
    return std::string(stmt->raw_text(0));
  }
};

// Overwrites every page of the index file at `db_path` after the first with
// bytes no page has, behind SQLite's back: a connection that holds pages
// already keeps answering from them, a new one meets the damage. The
// schema, in the first page, stays readable.
inline void overwrite_index_pages(const std::filesystem::path& db_path) {
  std::fstream file(db_path, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char header[18] = {};
  ASSERT_TRUE(file.read(reinterpret_cast<char*>(header), sizeof header));
  const std::int64_t stored = header[16] << 8 | header[17];
  const std::int64_t page_size = stored == 1 ? 65536 : stored;
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(db_path));
  ASSERT_GT(size, page_size) << "an index of one page has nothing to damage";
  file.seekp(page_size);
  const std::string junk(static_cast<std::size_t>(size - page_size), '\x5a');
  file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  ASSERT_TRUE(file.flush());
}

// Damages the index file at `db_path` as a failing disk would, under the
// connections that have it open: its rows are checkpointed into the file,
// a change of the header is committed (so that every open connection drops
// the pages it holds at its next read), and then its pages are overwritten
// (overwrite_index_pages).
inline void damage_index_pages(const std::filesystem::path& db_path) {
  {
    FailureKind kind;
    auto db = connect_index_file(db_path, kind);
    ASSERT_TRUE(db) << db.error().display();
    ASSERT_TRUE(db->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
    ASSERT_TRUE(db->execute("PRAGMA user_version = 7"));
  }
  overwrite_index_pages(db_path);
}

}  // namespace qm::index::testing
