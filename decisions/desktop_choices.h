// Small decisions desktop screens and services share: where a setup step's
// terminal session may start, the order of build stamps, the tray's update
// item, the names of the setup steps' terminal sessions, the keys of a group
// of interface texts, and the transcriptions list's progress labels and row
// menu items.
//
//   auto folder = session_folder_check({.use_vault = true, .vault = v, .home = h,
//                                       .vault_exists = true, .is_vault = true});
//   if (!folder) show(folder.error().message());   // nothing was spawned
//   is_older_build("2026.11.21");                   // true
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::decisions {

// This build's stamp: numbers separated by ".".
inline constexpr std::string_view kDesktopBuildStamp = "2026.11.21.1230";
inline constexpr std::string_view kProductWebAddress = "https://tallyfern.app";

struct SessionFolderFacts {
  bool use_vault = false;  // the session runs in the vault, not the agent working folder
  std::string vault;
  std::string agent_folder;
  std::string home;
  bool vault_exists = false;
  bool is_vault = false;
};

// The trimmed folder a session may start in, or why none is started there
// (no folder, the home folder itself, a missing or foreign vault folder).
Result<std::string> session_folder_check(const SessionFolderFacts& facts);

// Trimmed, trailing separators removed, "\" as "/": the form two folders are
// compared in (letter case kept, as the file system keeps it).
std::string normalise_folder_path(std::string_view path);

// True when `stamp` reads and is older than this build's stamp.
bool is_older_build(std::optional<std::string_view> stamp);

struct MenuItem {
  std::string label;
  bool enabled = true;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

MenuItem update_menu_item(bool can_update);

enum class SetupSessionStep : std::uint8_t { install, sign_in, claude_first_run };

// "tallyfern-install", "tallyfern-signin", "tallyfern-claude-firstrun".
std::string setup_session_name(SetupSessionStep step);

// The keys of a group of interface texts in the English table, in ascending
// byte order.
std::vector<std::string> text_group_keys(std::string_view group);

// A transcription's progress as the daemon reports it.
struct TranscriptionProgress {
  std::string status;
  std::optional<std::string> stage;
  std::optional<double> percent;
};

std::string transcription_stage_label(const TranscriptionProgress& progress);

struct RowAction {
  std::string id;
  std::string label;
  std::vector<RowAction> items;  // sub-items
  bool destructive = false;
  bool divider_before = false;
  friend bool operator==(const RowAction&, const RowAction&) = default;
};

RowAction row_action(std::string_view id, std::string_view label);

}  // namespace qm::decisions
