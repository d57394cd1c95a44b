#include "core-lib/services/vault/vault_skeleton.h"

#include <fmt/core.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "core-lib/services/vault/skill_installer.h"
#include "base/atomic_write.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/paths.h"

namespace qm::services {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVaultSkeletonLog = "quillmoor::services::vault_service";

constexpr std::string_view kClaudeMdTemplate =
    "# Claude Code Instructions \xe2\x80\x94 {{APP_NAME}}\n"
    "\n"
    "**Before starting any task, read `{{REFERENCE_FILE}}`.**\n"
    "\n"
    "This file is for your custom instructions. Edit freely \xe2\x80\x94 it won't be overwritten by {{APP_NAME}} app "
    "updates.\n"
    "\n"
    "---\n"
    "\n"
    "## What lives in this folder\n"
    "\n"
    "This is a {{APP_NAME}} folder. It holds the deals you work on and the people and organisations across the "
    "table from you: customers, partners and investors. Every party sits on a ring, from never heard of you to "
    "recommending you, and every placement cites the message, meeting or note it came from. The records are "
    "Markdown under `Notes/lurewell/`, kept by the agent and read by the app. Where you use a CRM, it stays the "
    "source of truth and these records are a cache of it. Nothing here reaches us (Corvel Works). What the agent "
    "reads goes to the AI provider you signed in to, and no message goes to anyone unless you approve that "
    "specific message. The method is the installed skills under `.claude/skills/`, starting with `growth-round`.\n"
    "\n"
    "## About your work (free-form)\n"
    "\n"
    "_In a few lines: what you sell or arrange, who sits across the table, and where your deals live today. The "
    "skills read this as background every time. Nothing here is required._\n"
    "\n"
    "<!--\n"
    "- We sell a scheduling tool to dental practices.\n"
    "- Buyers are practice managers; owners sign.\n"
    "- Deals live in a spreadsheet and my inbox.\n"
    "-->\n"
    "\n"
    "## How I like to be asked\n"
    "\n"
    "_The agent asks with a card in the app: before it reads a source, or to approve a draft. Say what it should "
    "always ask about first, or never do._\n"
    "\n"
    "<!--\n"
    "- Ask before reading anything from my personal accounts.\n"
    "- Never draft to investors without showing me first.\n"
    "- Keep drafts short.\n"
    "-->\n";

constexpr std::array<std::string_view, 9> kNotesFolders = {
    "life/days", "life/weeks", "life/months", "life/years", "life/time-tracking-rollups",
    "time-logs", "todos",      "diary",       ".obsidian"};

std::string app_name() {
  const char* name = std::getenv("QUILLMOOR_APP_NAME");
  if (name != nullptr && *name != '\0') return name;
  return std::string(base::kDefaultAppDisplayName);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool present(const fs::path& path) { return entry_present(path); }

Result<void> make_folder(const fs::path& path, std::string message) {
  return base::with_context(base::create_folders(path), [&] { return std::move(message); });
}

}  // namespace

bool entry_present(const fs::path& path) {
  std::error_code ec;
  (void)fs::symlink_status(path, ec);
  return !ec;
}

Result<void> ensure_starter_note(const fs::path& path, std::string_view text, std::string_view name) {
  if (present(path)) return {};
  // A new file only: a note the person saved between the look and the write
  // is theirs and stays.
  Result<bool> made = base::create_file_atomically(path, text);
  if (!made) return fail(std::move(made.error()).context(fmt::format("Failed to create {}", name)));
  if (*made) log::info(kVaultSkeletonLog, "Created {}", name);
  return {};
}

bool notes_folder_is_symlink(std::string_view data_folder) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(fs::path(data_folder) / "Notes", ec)) && !ec;
}

Result<void> ensure_mobile_sync_notes(std::string_view data_folder) {
  log::warn(kVaultSkeletonLog, "Mobile sync symlinks not supported on this platform, creating regular Notes folder");
  const fs::path notes = fs::path(data_folder) / "Notes";
  // A link whose target is gone cannot hold the skeleton; the link alone
  // goes (nothing it pointed at is touched) and a regular folder takes its
  // place.
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(notes, ec)) && !fs::exists(notes, ec)) {
    fs::remove(notes, ec);
    if (!ec) log::info(kVaultSkeletonLog, "Removed the broken Notes link at {}", notes.string());
  }
  return ensure_notes_folders(notes);
}

FreshVaultChoice choose_fresh_vault_folder(const fs::path& folder) {
  FreshVaultChoice choice{.kind = FreshVaultChoice::fresh, .folder = folder, .alternative = {}};
  std::error_code ec;
  if (!fs::exists(folder, ec) && !ec) return choice;
  bool readable = fs::is_directory(folder, ec) && !ec;
  bool empty = true;
  if (readable) {
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      empty = false;
      const fs::path name = it->path().filename();
      if (name == "Notes" || name == "Registry" || base::is_settings_folder_name(name)) {
        choice.kind = FreshVaultChoice::ours;
        return choice;
      }
    }
    if (ec) readable = false;
  }
  if (readable && empty) return choice;
  choice.kind = FreshVaultChoice::declined;
  std::string name = folder.filename().string();
  if (name.empty()) name = "Vault";
  for (int n = 2; n <= 99; ++n) {
    choice.alternative = folder.parent_path() / fmt::format("{} {}", name, n);
    std::error_code exists_ec;
    if (!fs::exists(choice.alternative, exists_ec) && !exists_ec) break;
  }
  return choice;
}

std::string render_claude_md() {
  std::string text(kClaudeMdTemplate);
  replace_all(text, "{{APP_NAME}}", app_name());
  replace_all(text, "{{REFERENCE_FILE}}", ".tallyfern-reference.md");
  replace_all(text, "{{MCP_SERVER}}", "tallyfern");
  replace_all(text, "{{APP_CLI}}", base::kDaemonProgramName);
  return text;
}

Result<void> ensure_notes_folders(const fs::path& notes) {
  for (std::string_view folder : kNotesFolders) {
    if (auto made = make_folder(notes / folder, fmt::format("Failed to create Notes/{}", folder)); !made) return made;
  }
  if (auto r = ensure_starter_note(notes / "todos" / "inbox.md", kInboxStarter, "todos/inbox.md"); !r) return r;
  if (auto r = ensure_starter_note(notes / "orientation-board.md", kOrientationBoardStarter, "orientation-board.md");
      !r) {
    return r;
  }
  log::info(kVaultSkeletonLog, "Created Notes folder at {}", notes.string());
  return {};
}

Result<void> ensure_vault_structure(std::string_view data_folder, bool mobile_sync) {
  const fs::path root(data_folder);
  if (auto r = make_folder(root, "Failed to create data directory"); !r) return r;
  if (auto r = make_folder(root / "Registry", "Failed to create Registry directory"); !r) return r;
  if (auto r = make_folder(root / "Media", "Failed to create Media directory"); !r) return r;
  if (auto r = mobile_sync ? ensure_mobile_sync_notes(root.string()) : ensure_notes_folders(root / "Notes"); !r) {
    return r;
  }
  if (auto r = install_brand_skill(root); !r) return r;
  const fs::path claude_md = root / "CLAUDE.md";
  if (present(claude_md)) {
    log::info(kVaultSkeletonLog, "Preserving existing CLAUDE.md at {}", claude_md.string());
  } else {
    // A new file only: one the person saved between the look and the write
    // is theirs and stays.
    Result<bool> made = base::create_file_atomically(claude_md, render_claude_md());
    if (!made) return fail(std::move(made.error()).context("Failed to create CLAUDE.md"));
    if (*made) log::info(kVaultSkeletonLog, "Created new CLAUDE.md at root");
  }
  log::info(kVaultSkeletonLog, "Data folder created at {} (mobile_sync={}, brand=tallyfern)", root.string(),
            mobile_sync);
  return {};
}

}  // namespace qm::services
