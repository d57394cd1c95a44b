// The household's sets of books and the money folder of the chosen one.
// A set is a note <slug>.md in Notes/money/sets; its money folder is
// Notes/money/<slug>. The chosen set is one slot of the application's state
// tables (the empty slug is the household's own books), restored once per
// run from a small file in the application's cache folder and rewritten
// when the person picks another set.
//
//   auto sets = list_money_sets(vault_root_dir(), words);
//   select_set(app.tables, "rovu", sets);           // now every money screen reads Notes/money/rovu
//   auto ledger = read_nonblank_file(money_folder_path(app.tables, decisions::MoneyEntry::ledger));
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "desktop-app/money/money_replies.h"
#include "decisions/money_paths.h"
#include "decisions/sets_of_books.h"
#include "decisions/text_tables.h"
#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/screen_kit/guarded_state.h"
#include "platform/error.h"

namespace qm::desktop {

// The chosen set for this run: its slug (a damaged lock reads as the
// household and is not written), and whether the remembered choice was read.
struct MoneySetChoice {
  GuardedState<std::string> slug;
  std::atomic<bool> restored{false};
};
MoneySetChoice& money_set_choice(StateTables& tables);
// None for the household.
std::optional<std::string> chosen_set(StateTables& tables);
// The wanted slug when a listed set has it, else the first listed (the
// household), "" without sets; held as the chosen set.
std::string select_set(StateTables& tables, std::string_view wanted, const std::vector<decisions::SetEntry>& sets);

// <vault>/Notes/money[/<chosen set>]/<entry>.
std::filesystem::path money_folder_path(StateTables& tables, decisions::MoneyEntry entry);
// The names ending in ".md" of a folder's entries, sorted by bytes; empty
// for a missing folder.
std::vector<std::string> list_md_files(const std::filesystem::path& folder);
// A file name without every ".md" it ends in ("a.md.md" is "a").
std::string md_stem(std::string name);
// The file's whole text when it is UTF-8 and not blank. Only regular files
// are read (a link could lead out of the vault).
std::optional<std::string> read_nonblank_file(const std::filesystem::path& path);

// The path with its links resolved when it lies inside the vault (its Notes
// folder counting where it leads), else the refusal: a file the page names
// is read or written only there.
qm::Result<std::filesystem::path> inside_vault(const std::filesystem::path& path, bool change);
// A money folder's file, read only when it lies inside the vault (links
// resolved) and is not blank.
std::optional<std::string> read_money_file(const std::filesystem::path& path);
// The folder as it lies inside the vault, and its ".md" names; none outside.
struct MoneyListing {
  std::filesystem::path folder;
  std::vector<std::string> names;
};
MoneyListing list_money_folder(const std::filesystem::path& folder);

// One set file: none when its name is not a set's.
std::optional<decisions::SetEntry> read_set_file(std::string_view file_name, std::string_view text);
// The household first, then the sets by name; empty without set files.
std::vector<decisions::SetEntry> list_money_sets(const std::filesystem::path& vault,
                                                 const decisions::TextLocale& words);

// <app cache>/money-set-<vault window key>.txt; none without a cache folder.
std::optional<std::filesystem::path> set_memory_path(const std::filesystem::path& vault);

// The replies of money_sets and money_select_set.
MoneySetsReply money_sets_reply(StateTables& tables, const std::optional<std::string>& locale);
MoneySelectedReply money_select_set_reply(StateTables& tables, std::string_view slug,
                                          const std::optional<std::string>& locale);

}  // namespace qm::desktop
