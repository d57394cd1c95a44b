// Period-close notes in the index. The bookkeeping workflow keeps one run
// note per set of books and period (front matter `kind` "period_close_run")
// and one note per line item for the accountant (a `line_key`) under
// "Notes/bookkeeping"; the index mirrors them into `period_close_runs` and
// `period_close_materials` so screens can list them without reading notes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/front_matter_values.h"
#include "platform/error.h"

namespace qm::index {

class RegistryIndex;

// Writes the row of one note on a connection the caller holds exclusively (the
// full rebuild's own). A note that is neither a run nor a line item, and a run
// without a period, write nothing and succeed.
Result<void> write_period_close_rows(Connection& db, const std::filesystem::path& note);
// The same from the note's text, read by the caller.
Result<void> write_period_close_rows(Connection& db, const std::filesystem::path& note, std::string_view text);

// write_period_close_rows under the handle's lock: for a created or changed note.
Result<void> index_period_close_file(RegistryIndex& index, const std::filesystem::path& note);

// Removes the rows that came from a removed note, matched by its exact path.
Result<void> delete_period_close_rows(RegistryIndex& index, const std::filesystem::path& note);
// The same, on a connection the caller holds.
Result<void> delete_period_close_rows(Connection& db, const std::filesystem::path& note);

// The name of the folder holding `path`; empty when there is none.
std::string parent_folder_name(const std::filesystem::path& path);

// The set of books a note belongs to: the component after the last
// "bookkeeping" component of its path, unless that is missing or a period
// label; then the empty text, the vault's default set of books.
std::string books_from_path(const std::filesystem::path& path);

// A line item's `amount`: a YAML number, or a text read with either decimal
// mark ("€ 1.234,56", "1,234.56", "12,50"); nothing when it holds no number.
std::optional<double> read_amount(const YamlValue* value);

// A period label: "YYYY", "YYYY-MM" or "YYYY-Qn" (q or Q), digits where
// digits belong; month and quarter numbers are not range-checked.
bool is_valid_period(std::string_view text);

}  // namespace qm::index
