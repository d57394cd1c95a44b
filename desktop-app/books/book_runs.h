// The sets of books of the open vault and the period-close runs its index
// holds, read-only: a set of books is the file Notes/bookkeeping/books/<key>.md
// (its first "name:" and "recipient:" lines matter), a run a row of the
// index's `period_close_runs`. Every reader answers nothing instead of
// failing.
//
//   auto sets = list_books_folders(vault);                 // {("acme", "Acme Ltd")}
//   auto runs = period_close_runs(vault, "acme");          // {period, status, updated_at}
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::desktop {

struct RunRow {
  std::string period;
  std::optional<std::string> status;
  std::optional<std::string> updated_at;
};

// The trimmed value of the first line that begins with `label` (such as
// "name:"); none when there is no such line or it is blank.
std::optional<std::string> books_file_value(std::string_view text, std::string_view label);
std::optional<std::string> books_display_name(const std::filesystem::path& vault, std::string_view books);
std::optional<std::string> books_recipient_word(const std::filesystem::path& vault, std::string_view books);
// (key, display name) of every named books file, in the folder's order.
std::vector<std::pair<std::string, std::string>> list_books_folders(const std::filesystem::path& vault);
std::vector<RunRow> period_close_runs(const std::filesystem::path& vault, std::string_view books);
std::vector<std::string> books_with_runs(const std::filesystem::path& vault);
// The value 0 to 99 of the two ASCII digits at `at`.
std::optional<int> two_digits_at(std::string_view text, std::size_t at);

// A books key and a period that may become folder names: each a safe file
// name (an empty books key is the vault's unnamed set).
bool books_key_is_safe(std::string_view books);
bool period_key_is_safe(std::string_view period);
// Notes/bookkeeping/<books>/<period>, when both keys are safe.
std::optional<std::filesystem::path> books_period_folder(const std::filesystem::path& vault, std::string_view books,
                                                         std::string_view period);

}  // namespace qm::desktop
