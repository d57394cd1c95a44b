// The index's names for the SQLite wrapper (base/sqlite_db.h):
// the index's code says Connection, Statement and Transaction, and headers
// that only pass a connection along include this instead of the wrapper.
#pragma once

#include "base/sqlite_db.h"

namespace qm::index {

using utils::sqlite::ColumnType;
using utils::sqlite::Connection;
using utils::sqlite::FailureKind;
using utils::sqlite::Statement;
using utils::sqlite::Transaction;

}  // namespace qm::index
