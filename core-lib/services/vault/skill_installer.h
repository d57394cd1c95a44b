// The agent skills the daemon carries, written into the vault's
// ".claude/skills/<name>/": a SKILL.md whose front matter names its source,
// and its reference files. A skill is refreshed only while its source line
// says it is ours; once the person changes or removes that line the skill is
// theirs and never written again.
//
//   if (auto r = install_brand_skill(vault); !r) warn(r.error().display());
//
// Every "{{APP_CLI}}" in a written text becomes the daemon's command name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::services {

// The organisation of every built-in skill's source line
// ("<organisation>/<package>@<version>").
inline constexpr std::string_view kSkillSourceOrganisation = "corvel-works";

struct SkillFile {
  std::string path;  // relative to the skill folder, "/" between folders
  std::string text;
};

// True when `skill_md`'s front matter has a source line that matches
// `expected`: a whole source, or a package prefix ending in "@" that any
// version matches.
bool skill_is_ours(std::string_view skill_md, std::string_view expected);

// Writes or refreshes one skill below `data_folder`, or leaves a person's
// skill alone; stale Markdown references of an owned skill are pruned.
Result<void> install_skill(const std::filesystem::path& data_folder, std::string_view name, std::string_view skill_md,
                           std::string_view expected_source, const std::vector<SkillFile>& references);

// The desktop product's own skill, and the removal of the reference files it
// replaces at the vault's root. A missing data folder is left alone.
Result<void> install_brand_skill(const std::filesystem::path& data_folder);

// The brand skill's SKILL.md as the daemon carries it.
std::string_view brand_skill_md();

}  // namespace qm::services
