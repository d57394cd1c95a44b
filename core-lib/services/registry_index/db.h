// The index's names for the SQLite wrapper (base/sqlite_db.h):
// the index's code says Connection, Statement and Transaction, and headers
// that only pass a connection along include this instead of the wrapper.
#pragma once

#include "base/sqlite_db.h"

namespace qm::index {

using base::sqlite::ColumnType;
using base::sqlite::Connection;
using base::sqlite::FailureKind;
using base::sqlite::Statement;
using base::sqlite::Transaction;

}  // namespace qm::index
