// Reads the columns of one result row in order and keeps the first failure,
// so that a row mapping reads as a list of columns instead of a ladder of
// checks. After the reads, `failed()` tells whether the row is refused.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core-lib/services/registry_index/db.h"

namespace qm::index {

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

}  // namespace qm::index
