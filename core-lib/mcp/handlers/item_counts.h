// The counts of the statistics tool read in one pass over the items. Four
// GROUP BY statements each walk the whole table and sort every row; here the
// rows are read once, counted per group in memory, and the groups ordered as
// SQLite orders them for the plans it makes on the index's schema (key
// ascending, NULL before text before blobs, text by bytes; then by count,
// largest first, equal counts as its sorter leaves them), so the sections
// are the statements' answers byte for byte.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "core-lib/services/registry_index/db.h"

namespace qm::mcp::handlers {

// "## Counts by Type", "## Status by Type", "## By Account" and
// "## Knowledge Graph Coverage", each its heading, a newline and its rows.
using CountSections = std::array<std::string, 4>;

// The sections from one pass, or nullopt when the pass cannot be made (a
// column missing, a value of a kind the key columns cannot hold, a plan
// other than the known ones, very many groups, a failed read): then the
// statements answer, with their own error texts.
std::optional<CountSections> count_sections_in_one_pass(index::Connection& db);

// The same sections, each from its own statement.
CountSections count_sections_by_statements(index::Connection& db);

}  // namespace qm::mcp::handlers
