// The vault's skeleton on a fresh install: which folder a new vault goes into
// (never one of the person's own folders), and the folders, starter notes and
// agent instruction file every part of the system expects in it.
//
//   auto choice = choose_fresh_vault_folder(home / "Tallyfern");
//   // kind new or ours: use choice.folder; declined: use choice.alternative
//   if (auto made = ensure_vault_structure(choice.folder.string(), false); !made)
//     warn(made.error().display());
//
// Nothing here overwrites a file the person wrote: the starter notes and
// CLAUDE.md are written only when absent, and the product's skill is
// refreshed only while it is still ours.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::services {

struct FreshVaultChoice {
  enum Kind { fresh, ours, declined };
  Kind kind = fresh;
  std::filesystem::path folder;       // the folder asked about
  std::filesystem::path alternative;  // declined only: the folder to use instead
  // The folder a new vault goes into.
  const std::filesystem::path& chosen() const { return kind == declined ? alternative : folder; }
};

// fresh: the folder is missing or empty. ours: it holds "Notes", "Registry"
// or a settings folder of any edition. declined: anything else (also a folder
// that cannot be read), with "<name> N" beside it for the first N from 2 to 99
// that does not exist (99 when all do). Creates nothing.
FreshVaultChoice choose_fresh_vault_folder(const std::filesystem::path& folder);

// The agent instruction file's text with the application name filled in.
std::string render_claude_md();

// Creates the data folder, Registry, Media, the Notes skeleton with its two
// starter notes, the product's agent skill, and CLAUDE.md when missing. `mobile_sync` makes the same
// regular Notes folder here (links into a synced folder are not made).
Result<void> ensure_vault_structure(std::string_view data_folder, bool mobile_sync);

// The Notes skeleton below `notes`: nine folders and the two starter notes.
Result<void> ensure_notes_folders(const std::filesystem::path& notes);

// True when the data folder's "Notes" entry is a symbolic link (the
// mobile-sync layout); false for a plain folder, a missing entry or one that
// cannot be looked at.
bool notes_folder_is_symlink(std::string_view data_folder);

// Links into a synced folder are not made here: warns, and makes the regular
// Notes skeleton in the data folder's "Notes".
Result<void> ensure_mobile_sync_notes(std::string_view data_folder);

// Writes a starter note only when nothing is at `path`, never replacing a
// file made meanwhile; `name` names it in the log and the error
// ("Failed to create <name>").
Result<void> ensure_starter_note(const std::filesystem::path& path, std::string_view text, std::string_view name);

// Presence as the file system tells it: any failure to look counts as absent.
bool entry_present(const std::filesystem::path& path);

inline constexpr std::string_view kInboxStarter =
    "# Inbox\n\nTasks extracted from voice memos and Review Mode land here.\n\n## Urgent / Time-Sensitive\n\n\n"
    "## This Week\n\n\n## Someday / Maybe\n\n\n---\n_Last processed: never_\n";
inline constexpr std::string_view kOrientationBoardStarter =
    "# Orientation Board\n\nCurrent context and priorities across time horizons.\n\n## Right Now (5m)\n\n\n"
    "## This Hour\n\n\n## Today\n\n\n## This Week\n\n\n## This Month\n\n\n## This Quarter\n\n\n## This Year\n\n\n"
    "---\n_Updated by Claude during scheduled processing_\n";

}  // namespace qm::services
