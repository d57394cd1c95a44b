// The importer of a bank's CSV export (a breadcrumb source of kind
// Transactions): finds the header row among many bank layouts and languages,
// and turns each transaction row into an entry such as
// "Received 1250.00 EUR: Salary · ROVU" or "Paid 8.40: Coffee".
//
//   Result<std::uint64_t> n = import_transactions(source, kind, folders);
//
// Rules a caller must know:
// - The whole file is read each time and all its rows are written: the
//   source's data file then holds exactly the file's transactions. It is
//   read as a stream of lines, and a line past 1 MiB (no bank writes one)
//   fails the import.
// - A file that is not UTF-8 is read as ISO-8859-1, byte for byte.
// - Amounts of three-decimal currencies (BHD, IQD, JOD, KWD, LYD, OMR, TND,
//   named in a currency column) keep three decimals, and "0.125" is always a
//   fraction: a grouping mark never follows a lone zero.
// - A local time that does not exist (the clock was put forward) is taken in
//   the offset in force before the change, so the entry shows the bank's
//   clock time and its instant falls inside the gap's hour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/breadcrumb_writer.h"
#include "core/models/config_sources.h"
#include "platform/error.h"

namespace qm::services::importers {

// The index of the first header cell that is one of `synonyms` (lower-cased
// exact match, synonyms in order), else the first that contains one.
std::optional<std::size_t> find_column(std::span<const std::string> header, std::span<const std::string_view> synonyms);

// A cell's signed amount: grouping marks, accounting brackets, a trailing
// minus and currency signs understood; none when it does not read.
std::optional<double> parse_amount(std::string_view cell, bool three_decimals = false);

// The cells of one line: double quotes group (and "" is one quote), each
// cell trimmed.
std::vector<std::string> split_csv_line(std::string_view line, char delimiter);

// "14:30", "9.05", "14:30:59", "07:30 PM" (the hour as written) as hour and
// minute; none for anything else.
std::optional<std::pair<unsigned, unsigned>> parse_time_of_day(std::string_view text);

// The entries of one export's text, sorted by time; the error of a file
// without a header row.
Result<std::vector<models::BreadcrumbEntry>> read_transactions(std::string_view bytes, std::string_view label);
// The same for a file, read a line at a time: "Could not read <path>: "
// and the cause, a line longer than `most_line_bytes` among them.
Result<std::vector<models::BreadcrumbEntry>> read_transactions_file(const std::filesystem::path& path,
                                                                    std::string_view label,
                                                                    std::size_t most_line_bytes = std::size_t{1} << 20);

Result<std::uint64_t> import_transactions(const models::BreadcrumbSource& source,
                                          const models::breadcrumb::Transactions& kind,
                                          const BreadcrumbFolders& folders);

}  // namespace qm::services::importers
