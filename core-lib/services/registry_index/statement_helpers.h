// Small helpers over Statement for the index queries and writers: reading a
// result row column by column, and running a statement with bound values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/db.h"

namespace qm::index {

// Reads the columns of one result row in order and keeps the first failure,
// so that a row mapping reads as a list of columns instead of a ladder of
// checks. After the reads, `failed()` tells whether the row is refused.
class RowReader {
 public:
  explicit RowReader(const Statement& row) : row_(row) {}

  std::string text(int c) { return take(row_.text(c)); }
  std::optional<std::string> optional_text(int c) { return take(row_.optional_text(c)); }
  std::int64_t integer(int c) { return take(row_.integer(c)); }
  std::optional<std::int64_t> optional_integer(int c) { return take(row_.optional_integer(c)); }
  double real(int c) { return take(row_.real(c)); }
  std::optional<double> optional_real(int c) { return take(row_.optional_real(c)); }
  std::optional<bool> optional_bool(int c) { return take(row_.optional_bool(c)); }

  bool failed() const { return error_.has_value(); }
  const Error& error() const { return *error_; }

 private:
  template <class T>
  T take(Result<T> value) {
    if (value) return std::move(*value);
    if (!error_) error_ = std::move(value.error());
    return T{};
  }

  const Statement& row_;
  std::optional<Error> error_;
};

// Binds `values` to parameters 1, 2, ... in order (an absent optional binds
// NULL).
template <class... Values>
Result<void> bind_all(Statement& stmt, const Values&... values) {
  int index = 0;
  Result<void> bound;
  ((bound = bound ? stmt.bind(++index, values) : bound), ...);
  return bound;
}

// Binds `values` as bind_all does and runs the prepared statement once.
template <class... Values>
Result<void> run_bound(Statement& stmt, const Values&... values) {
  if (auto bound = bind_all(stmt, values...); !bound) return bound;
  return stmt.run();
}

// Binds the bounds present to the parameters of bounds.conditions(first).
inline Result<void> bind_day_bounds(Statement& stmt, const DayBounds& bounds, int first) {
  if (bounds.from) {
    if (auto bound = stmt.bind(first++, *bounds.from); !bound) return bound;
  }
  if (bounds.until) return stmt.bind(first, *bounds.until);
  return {};
}

// Prepares `sql` and runs it once with `values` (see run_bound).
template <class... Values>
Result<void> run_with(Connection& db, std::string_view sql, const Values&... values) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  return run_bound(*stmt, values...);
}

// Runs `work` (returning Result<void>) as one transaction, so that a failure
// or a killed process leaves all of its writes or none. Inside a transaction
// the caller already holds, it simply joins that one.
template <class Work>
Result<void> in_transaction(Connection& db, Work&& work) {
  if (!db.autocommit()) return work();
  auto tx = Transaction::begin(db);
  if (!tx) return std::unexpected(tx.error());
  if (auto r = work(); !r) return r;
  return tx->commit();
}

}  // namespace qm::index
