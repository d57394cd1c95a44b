#include "core-lib/services/vault/feature_folders.h"

#include <fmt/core.h>

#include <array>

#include "core-lib/services/vault/agent_settings_upkeep.h"
#include "core-lib/services/vault/builtin_skills.h"
#include "core-lib/services/home_guard/installer.h"
#include "core-lib/services/vault/skill_installer.h"
#include "core-lib/services/vault/vault_skeleton.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/text.h"

namespace qm::services {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFeatureFoldersLog = "quillmoor::services::vault_service";

// Reference files earlier versions of CLAUDE.md named, the current product's
// own last.
constexpr std::array<std::string_view, 7> kOldReferenceFiles = {
    ".quillmoor-reference.md", ".tonewell-reference.md", ".fennickai-reference.md", ".hearthly-reference.md",
    ".pennyrook-reference.md", ".lurewell-reference.md", ".tallyfern-reference.md"};

Result<void> make(const fs::path& folder, std::string message) {
  return base::with_context(base::create_folders(folder), [&] { return std::move(message); });
}

Result<void> make_notes(const fs::path& notes, std::string_view relative) {
  return make(notes / relative, fmt::format("Failed to create Notes/{}", relative));
}

void repoint_existing_claude_md(const fs::path& path) {
  Result<std::string> text = base::read_bounded(path, base::FileKind::note);
  if (!text || !base::is_valid_utf8(*text)) return;
  const std::string repointed = repoint_claude_md(*text);
  if (repointed == *text) return;
  if (auto written = base::write_file_atomically(path, repointed); !written) {
    log::warn(kFeatureFoldersLog, "Could not repoint CLAUDE.md reference link: {}", written.error().display());
    return;
  }
  log::info(kFeatureFoldersLog, "Repointed CLAUDE.md's reference link to {} at {}", kCurrentReference,
            base::display_path(path));
}

Result<void> agent_wiring(const fs::path& root, const FeatureFolderSteps& steps) {
  if (auto r = install_brand_skill(root); !r) return r;
  const fs::path claude_md = root / "CLAUDE.md";
  if (!entry_present(claude_md)) {
    Result<bool> made = base::create_file_atomically(claude_md, render_claude_md());
    if (!made) return fail(std::move(made.error()).context("Failed to create CLAUDE.md"));
    if (*made) log::info(kFeatureFoldersLog, "Created new CLAUDE.md at root");
  }
  repoint_existing_claude_md(claude_md);
  if (auto r = clean_mcp_json(root); !r) return r;
  if (auto r = update_agent_settings(root); !r) return r;
  Result<void> guarded = steps.home_guard ? steps.home_guard(root) : [&]() -> Result<void> {
    auto applied = home_guard::apply_home_guard(root);
    if (!applied) return fail(std::move(applied.error()));
    return {};
  }();
  if (!guarded) log::error(kFeatureFoldersLog, "home guard: {}", guarded.error().display());
  if (auto r = install_general_skills(root); !r) return r;
  return install_growth_skills(root);
}

}  // namespace

std::string repoint_claude_md(std::string_view text) {
  std::string out(text);
  for (std::string_view name : kOldReferenceFiles) {
    for (std::size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + kCurrentReference.size())) {
      out.replace(at, name.size(), kCurrentReference);
    }
  }
  return out;
}

Result<void> ensure_feature_folders(std::string_view data_folder, const models::AppFeatures& features, bool mobile_sync,
                                    const FeatureFolderSteps& steps) {
  const fs::path root(data_folder);
  if (auto r = make(root / "Registry", "Failed to create Registry directory"); !r) return r;
  if (auto r = make(root / "Media", "Failed to create Media directory"); !r) return r;
  if (features.capture_time_logs || features.generate_rollups || features.time_reporting || features.claude_code) {
    const fs::path notes = root / "Notes";
    if (!entry_present(notes) || (mobile_sync && !fs::exists(notes))) {
      if (mobile_sync) {
        if (auto r = ensure_mobile_sync_notes(data_folder); !r) return r;
      } else if (auto r = make(notes, "Failed to create Notes directory"); !r) {
        return r;
      }
    }
    if (auto r = make(notes / ".obsidian", "Failed to create Notes/.obsidian"); !r) return r;
    for (std::string_view folder : {"life/people", "life/places"}) {
      if (auto r = make_notes(notes, folder); !r) return r;
    }
    if (features.generate_rollups) {
      for (std::string_view folder : {"life/days", "life/weeks", "life/months", "life/years"}) {
        if (auto r = make_notes(notes, folder); !r) return r;
      }
      if (auto r =
              ensure_starter_note(notes / "orientation-board.md", kOrientationBoardStarter, "orientation-board.md");
          !r) {
        return r;
      }
    }
    if (features.time_reporting) {
      if (auto r = make_notes(notes, "life/time-tracking-rollups"); !r) return r;
    }
    if (features.capture_time_logs) {
      for (std::string_view folder : {"parsed-time-logs", "time-logs"}) {
        if (auto r = make_notes(notes, folder); !r) return r;
      }
    }
    if (features.claude_code) {
      for (std::string_view folder : {"diary", "todos"}) {
        if (auto r = make_notes(notes, folder); !r) return r;
      }
      if (auto r = ensure_starter_note(notes / "todos" / "inbox.md", kInboxStarter, "todos/inbox.md"); !r) return r;
      if (auto r = agent_wiring(root, steps); !r) return r;
    }
  }
  log::info(kFeatureFoldersLog,
            "Feature folders ensured at {} (rollups={}, time_logs={}, time_reporting={}, claude_code={})",
            base::display_path(root), features.generate_rollups, features.capture_time_logs, features.time_reporting,
            features.claude_code);
  return {};
}

void scaffold_feature_folders(std::string_view data_folder, const models::AppFeatures& features) {
  if (data_folder.empty()) return;
  if (auto r = ensure_feature_folders(data_folder, features, notes_folder_is_symlink(data_folder)); !r) {
    log::warn(kFeatureFoldersLog, "Folder scaffold failed: {}", r.error().display());
  }
}

}  // namespace qm::services
