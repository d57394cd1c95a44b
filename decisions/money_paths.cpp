#include "decisions/money_paths.h"

#include <string>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

constexpr std::string_view kEntryPaths[] = {
    "round.md", "ledger.md", "accepted.md", "favours.md",  "axes.md",  "requests.md", "actions.md", "rows",
    "reports",  "items",     "views",       "raw",         "asks",     "evidence",    "lines",      "share",
    "phone",    "bills.md",  "bills",       "bills/files", "holdings", "debts.md",    "costs",      "research"};

}  // namespace

std::string_view money_entry_path(MoneyEntry entry) { return kEntryPaths[static_cast<size_t>(entry)]; }

std::filesystem::path money_dir(const std::filesystem::path& vault, std::optional<std::string_view> set) {
  std::filesystem::path dir = vault / "Notes" / "money";
  if (set && !set->empty()) dir /= std::string(*set);
  return dir;
}

std::filesystem::path money_path(const std::filesystem::path& vault, std::optional<std::string_view> set,
                                 MoneyEntry entry) {
  std::filesystem::path p = money_dir(vault, set);
  for (std::string_view part : split_on(money_entry_path(entry), '/')) {
    if (!part.empty()) p /= std::string(part);
  }
  return p;
}

std::filesystem::path money_entry_file_path(const std::filesystem::path& vault, std::optional<std::string_view> set,
                                            MoneyEntry entry, std::string_view name) {
  return money_path(vault, set, entry) / (std::string(name) + ".md");
}

std::filesystem::path money_row_path(const std::filesystem::path& vault, std::optional<std::string_view> set,
                                     std::string_view name) {
  return money_entry_file_path(vault, set, MoneyEntry::rows, name);
}

bool is_reserved_money_set_name(std::string_view name) {
  const std::string_view t = base::trim(name);
  if (t.empty() || t == "." || t == "..") return true;
  if (t.find_first_of("/\\") != std::string_view::npos) return true;
  const std::string lower = base::unicode_lower(t);
  if (lower == "sets") return true;
  for (std::string_view path : kEntryPaths) {
    std::string_view first = path.substr(0, path.find('/'));
    if (lower == first) return true;
    if (first.ends_with(".md")) first.remove_suffix(3);
    if (lower == first) return true;
  }
  return false;
}

}  // namespace qm::decisions
