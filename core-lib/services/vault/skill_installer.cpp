#include "core-lib/services/vault/skill_installer.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "decisions/using_the_app.h"
#include "platform/files.h"

namespace qm::services {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSkillInstallerLog = "quillmoor::services::vault_service";
constexpr std::string_view kBrandSkill = "tallyfern";

// The reference files at the vault's root that earlier versions pointed
// CLAUDE.md at; the brand skill replaces them.
constexpr std::array<std::string_view, 7> kLegacyReferenceFiles = {
    ".quillmoor-reference.md", ".tonewell-reference.md", ".fennickai-reference.md", ".hearthly-reference.md",
    ".pennyrook-reference.md", ".lurewell-reference.md", ".tallyfern-reference.md"};

constexpr std::string_view kBrandSkillMd =
    "---\n"
    "name: tallyfern\n"
    "description: \"Work on the person's deals through the Tallyfern app: the pipeline, the people and "
    "organisations across the table, follow-ups, promises and meetings. Use it whenever the person talks about "
    "deals, prospects, follow-ups, promises or meetings, or asks what the app is doing.\"\n"
    "source: corvel-works/tallyfern@0.1.3\n"
    "---\n"
    "\n"
    "# Tallyfern\n"
    "\n"
    "Tallyfern keeps the person's deals: who sits across the table (customers, partners, investors), where each "
    "of them stands, and what was promised to whom. The records are Markdown under `Notes/lurewell/` in this "
    "folder; the app reads them and shows them to the person.\n"
    "\n"
    "## Before you start\n"
    "\n"
    "1. Run `{{APP_CLI}} app status` and read `references/using-the-app.md`: it says what to do for each state of "
    "the app's first run and what the person's consent allows.\n"
    "2. Read `CLAUDE.md` at the root of this folder: the person's own notes on their work and on how they like "
    "to be asked.\n"
    "\n"
    "## Working on deals\n"
    "\n"
    "- Every fact you write cites where it came from: the message, meeting or note. What you could not find is "
    "written as unknown, never guessed.\n"
    "- When the person uses a CRM, it stays the source of truth. Read the pipeline from it; write back only what "
    "the person approved on a card.\n"
    "- A follow-up, promise or meeting gets a next step that says whose move it is and, when it has one, its "
    "date.\n"
    "- Nothing is sent to anyone without the person's approval of that exact message or invite. Ask with a "
    "card in the app, not in the terminal.\n"
    "\n"
    "## The app's tools\n"
    "\n"
    "Call them as `{{APP_CLI}} tool <name> key=value ...`. `{{APP_CLI}} --help` lists the commands; the growth "
    "skills under `.claude/skills/` carry the method for maps, rounds and drafts.\n";

bool path_present(const fs::path& path) {
  std::error_code ec;
  (void)fs::symlink_status(path, ec);
  return !ec;
}

// A file that already holds the text is left as it is: every start installs
// the skills again, and a rewrite would show the vault changed.
Result<void> write_text(const fs::path& path, std::string_view text) {
  const std::string filled = base::fill_app_cli_placeholder(text, base::kDaemonProgramName);
  if (auto current = base::read_bounded(path, base::FileKind::note); current && *current == filled) return {};
  return base::write_file_atomically(path, filled);
}

// An empty file, or the start of the very text this build writes: what an
// earlier writer that was killed mid-write (before writes were atomic) left
// behind. It was never the person's edit, so it is written again.
bool cut_off_write_of(std::string_view current, std::string_view skill_md) {
  if (current.empty()) return true;
  const std::string full = base::fill_app_cli_placeholder(skill_md, base::kDaemonProgramName);
  return current.size() < full.size() && std::string_view(full).starts_with(current);
}

// Markdown files under references/ that the skill no longer lists; the folder
// itself goes too once it is empty. Every failure here is ignored.
void prune_references(const fs::path& skill_folder, const std::vector<SkillFile>& references) {
  const fs::path folder = skill_folder / "references";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string relative = "references/" + it->path().filename().string();
    const bool listed = std::ranges::any_of(references, [&](const SkillFile& f) { return f.path == relative; });
    if (relative.ends_with(".md") && !listed) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
  std::error_code ignored;
  fs::remove(folder, ignored);
}

}  // namespace

bool skill_is_ours(std::string_view skill_md, std::string_view expected) {
  std::string_view rest;
  if (skill_md.starts_with("---\n"))
    rest = skill_md.substr(4);
  else if (skill_md.starts_with("---\r\n"))
    rest = skill_md.substr(5);
  else
    return false;
  const std::size_t end = rest.find("\n---");
  if (end == std::string_view::npos) return false;
  std::string_view frontmatter = rest.substr(0, end);
  while (!frontmatter.empty()) {
    const std::size_t eol = frontmatter.find('\n');
    std::string_view line = frontmatter.substr(0, eol);
    frontmatter = eol == std::string_view::npos ? std::string_view() : frontmatter.substr(eol + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() < 7 || !line.starts_with("source:")) continue;
    std::string_view value = base::trim(line.substr(7));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    while (!value.empty() && value.front() == '\'') value.remove_prefix(1);
    while (!value.empty() && value.back() == '\'') value.remove_suffix(1);
    value = base::trim(value);
    if (value.empty()) continue;
    return value == expected || (expected.ends_with('@') && value.starts_with(expected));
  }
  return false;
}

Result<void> install_skill(const fs::path& data_folder, std::string_view name, std::string_view skill_md,
                           std::string_view expected_source, const std::vector<SkillFile>& references) {
  const fs::path folder = data_folder / ".claude" / "skills" / name;
  const fs::path skill_file = folder / "SKILL.md";
  if (path_present(skill_file)) {
    Result<std::string> current = base::read_bounded(skill_file, base::FileKind::note);
    const bool ours = current && base::is_valid_utf8(*current) &&
                      (skill_is_ours(*current, expected_source) || cut_off_write_of(*current, skill_md));
    if (!ours) {
      log::info(kSkillInstallerLog, "Preserving user-edited {} skill at {} (source line missing or unrecognized)", name,
                base::display_path(skill_file));
      return {};
    }
  }
  if (auto made = base::create_folders(folder); !made) {
    return fail(std::move(made.error()).context(base::fs_context::create_skill_folder(name)));
  }
  if (auto written = write_text(skill_file, skill_md); !written) {
    return fail(std::move(written.error()).context(base::fs_context::write_skill_md(name)));
  }
  for (const SkillFile& reference : references) {
    const fs::path file = folder / reference.path;
    if (auto made = base::create_folders(file.parent_path()); !made) return made;
    if (auto written = write_text(file, reference.text); !written) {
      return fail(std::move(written.error()).context(base::fs_context::write_skill_file(name, reference.path)));
    }
  }
  prune_references(folder, references);
  log::info(kSkillInstallerLog, "Installed/refreshed {} skill at {}", name, base::display_path(skill_file));
  return {};
}

std::string_view brand_skill_md() { return kBrandSkillMd; }

Result<void> install_brand_skill(const fs::path& data_folder) {
  if (!path_present(data_folder)) {
    log::debug(kSkillInstallerLog, "Quillmoor folder doesn't exist yet, skipping reference file update");
    return {};
  }
  const std::vector<SkillFile> references = {
      {"references/using-the-app.md", decisions::using_the_app_text(base::Edition::Tallyfern)}};
  std::error_code ignored;
  fs::remove(data_folder / ".claude" / "skills" / kBrandSkill / "references" / "life-domains.md", ignored);
  const std::string expected = fmt::format("{}/{}@", kSkillSourceOrganisation, kBrandSkill);
  if (auto installed = install_skill(data_folder, kBrandSkill, kBrandSkillMd, expected, references); !installed) {
    return installed;
  }
  for (std::string_view name : kLegacyReferenceFiles) {
    const fs::path legacy = data_folder / name;
    if (!path_present(legacy)) continue;
    std::error_code ec;
    if (fs::remove(legacy, ec) && !ec) {
      log::info(kSkillInstallerLog, "Removed {}: the brand skill replaces it", base::display_path(legacy));
    } else {
      log::warn(kSkillInstallerLog, "Could not remove {}: {}", base::display_path(legacy),
                Error::from_errno(ec ? ec.value() : ENOENT).display());
    }
  }
  return {};
}

}  // namespace qm::services
