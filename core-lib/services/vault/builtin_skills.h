// The general and growth skills the daemon carries beside the product's own
// skill, installed into the vault's ".claude/skills/" while the agent feature
// is on. Each is refreshed only while its source line is still ours.
//
//   if (auto r = install_general_skills(vault); !r) warn(r.error().display());
//   if (auto r = install_growth_skills(vault); !r) warn(r.error().display());
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core-lib/services/vault/skill_installer.h"
#include "platform/error.h"

namespace qm::services {

struct BuiltinSkill {
  std::string_view name;
  std::string skill_md;
  std::string expected_source;  // a whole source, or a package prefix ending in "@"
  std::vector<SkillFile> references;
};

// bug-report, browser-automation and content-studio, in that order.
const std::vector<BuiltinSkill>& general_skills();
// The fifteen growth skills in installation order.
const std::vector<BuiltinSkill>& growth_skills();

// Installs the three general skills; the first failure stops the sequence.
Result<void> install_general_skills(const std::filesystem::path& data_folder);

// Removes the superseded growth skill folders the system installed, installs
// the growth skills, and creates the growth maps' folders.
Result<void> install_growth_skills(const std::filesystem::path& data_folder);

}  // namespace qm::services
