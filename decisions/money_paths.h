// The paths inside a money folder ("Notes/money", or a set's folder inside
// it) and the names that can never be a set there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace qm::decisions {

enum class MoneyEntry : std::uint8_t {
  round,
  ledger,
  accepted,
  favours,
  axes,
  requests,
  actions,
  rows,
  reports,
  items,
  views,
  raw,
  asks,
  evidence,
  lines,
  share,
  phone,
  bills_note,
  bills,
  bills_files,
  holdings,
  debts,
  costs,
  research,
};

// The entry's path relative to the money folder, "/" between parts.
std::string_view money_entry_path(MoneyEntry entry);

std::filesystem::path money_dir(const std::filesystem::path& vault, std::optional<std::string_view> set);
std::filesystem::path money_path(const std::filesystem::path& vault, std::optional<std::string_view> set,
                                 MoneyEntry entry);
std::filesystem::path money_entry_file_path(const std::filesystem::path& vault, std::optional<std::string_view> set,
                                            MoneyEntry entry, std::string_view name);
std::filesystem::path money_row_path(const std::filesystem::path& vault, std::optional<std::string_view> set,
                                     std::string_view name);

// Empty, "." or "..", a path, "sets", or the name of a money entry.
bool is_reserved_money_set_name(std::string_view name);

}  // namespace qm::decisions
