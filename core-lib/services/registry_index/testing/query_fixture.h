// Test support for the index queries: a fresh index (the shared TempIndex)
// with rows put in by plain INSERTs, and a pinned time zone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/test_support.h"

namespace qm::index::testing {

using Cell = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using Row = std::vector<std::pair<std::string, Cell>>;

class QueryFixture : public ::testing::Test, public TempIndex {
 protected:
  // INSERT INTO `table` the given columns with their values bound.
  void add(std::string_view table, const Row& row) {
    std::string names, marks;
    for (std::size_t i = 0; i < row.size(); ++i) {
      names += (i ? ", " : "") + row[i].first;
      marks += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    auto db = index->lock();
    auto stmt = db->prepare("INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + marks + ")");
    ASSERT_TRUE(stmt) << stmt.error().display();
    for (std::size_t i = 0; i < row.size(); ++i) {
      int n = static_cast<int>(i + 1);
      Result<void> bound = std::visit(
          [&](const auto& v) -> Result<void> {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::nullptr_t>) {
              return stmt->bind_null(n);
            } else {
              return stmt->bind(n, v);
            }
          },
          row[i].second);
      ASSERT_TRUE(bound) << bound.error().display();
    }
    auto ran = stmt->run();
    ASSERT_TRUE(ran) << ran.error().display();
  }

  void add_item(const Row& row) { add("registry_items", row); }
};

// Pins the process's time zone for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace qm::index::testing
