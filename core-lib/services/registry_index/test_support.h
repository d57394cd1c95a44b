// Test support for the registry index: a captured log and a fresh index in a
// private temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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

// A vault folder with "Registry" and an index in ".cache".
struct TempIndex {
  qm::testing::TempDir dir;
  std::filesystem::path registry = dir / "Registry";
  std::filesystem::path db_path = dir / ".cache" / "registry_index.sqlite";
  RegistryIndexHandle index;

  TempIndex() {
    std::filesystem::create_directories(registry);
    reopen();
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

}  // namespace qm::index::testing
