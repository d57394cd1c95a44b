// Two small operations on the vault's Notes folder: the household edition's
// workspace note (which team workspace the person has, and with whom it is
// shared), and documents the desktop application syncs into the Notes
// folder, written only below it.
//
//   if (auto ws = read_workspace_note(vault)) ... ws->name ...
//   auto written = write_synced_doc("team/plan.md", bytes);   // error text on refusal
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::services {

struct WorkspaceNote {
  std::string name;
  std::optional<std::string> shared;
  friend bool operator==(const WorkspaceNote&, const WorkspaceNote&) = default;
};

// Notes/hearthly/workspace.md: none when it cannot be read or names no
// workspace.
std::optional<WorkspaceNote> read_workspace_note(const std::filesystem::path& vault);

// Writes `contents` to `path` (relative to `notes`, as the caller sent it).
// Refused: an empty or absolute path, any "..", leading "." or root part, and
// a destination folder that resolves outside the Notes folder. The document
// is written to a new temporary file beside it and renamed over the final
// name, so a link at the final name is replaced, never followed.
Result<void> write_synced_doc_in(const std::filesystem::path& notes, std::string_view path, std::string_view contents);

// The same below the configured vault's Notes folder.
Result<void> write_synced_doc(std::string_view path, std::string_view contents);

}  // namespace qm::services
