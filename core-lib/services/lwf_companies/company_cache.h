// What the daemon keeps on disk about the company register, in the
// "lwf-companies" folder of the application's cache folder: the ids the
// person follows (followed.json), the change feed's cursor (changes-cursor)
// and a copy of every row a search returned (rows/<id>.json). The copies
// answer whether a company opted out of marketing without asking again.
//
//   follow_companies(company_cache_dir(), {"se:5560001234"});
//   cache_company_row(company_cache_dir(), row);
//   company_marketing_opt_out(vault, "northwind.example", std::nullopt, std::nullopt);   // true, false or none
//
// Writes replace each file whole (atomically), one writer of this process at
// a time; reads that fail give the empty or unknown answer. Nothing here
// reports a failure.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"

namespace qm::services::lwf_companies {

std::filesystem::path company_cache_dir();

std::vector<std::string> read_followed_companies(const std::filesystem::path& cache_dir);
// Adds the ids not followed yet, at the end in the given order, and writes
// the whole list (also when nothing was added).
void follow_companies(const std::filesystem::path& cache_dir, const std::vector<std::string>& ids);

// rows/<id with ":", "/" and "\" as "_">.json for a row with a text id.
std::string company_row_file_name(std::string_view id);
void cache_company_row(const std::filesystem::path& cache_dir, const json::Value& row);

// The change feed's cursor: none when the file is missing or blank.
std::optional<std::string> read_changes_cursor(const std::filesystem::path& cache_dir);
void write_changes_cursor(const std::filesystem::path& cache_dir, std::string_view cursor);

// True when any note or cached row of the company says it opted out; else
// false when one says it did not; none when nothing names it.
std::optional<bool> company_marketing_opt_out(const std::filesystem::path& vault_root,
                                              const std::filesystem::path& cache_dir,
                                              std::optional<std::string_view> domain,
                                              std::optional<std::string_view> market,
                                              std::optional<std::string_view> registry_id);

}  // namespace qm::services::lwf_companies
