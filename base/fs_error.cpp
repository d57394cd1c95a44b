#include "base/fs_error.h"

#include <cerrno>
#include <system_error>

#include <fmt/core.h>

#include "base/log.h"
#include "base/text.h"
#include "platform/kept_folders.h"

namespace qm::base {

namespace fs = std::filesystem;

std::string quoted_path(const fs::path& path) { return log::quoted(display_path(path)); }

bool names_full_disk(std::string_view text) {
#ifdef EDQUOT
  constexpr int kFullDisk[] = {ENOSPC, EDQUOT};
#else
  constexpr int kFullDisk[] = {ENOSPC};
#endif
  for (int err : kFullDisk) {
    const std::string words = std::generic_category().message(err);
    if (!words.empty() && text.find(words) != std::string_view::npos) return true;
  }
  return false;
}

Result<void> create_folders(const fs::path& folder) { return platform::make_folders(folder); }

namespace fs_context {

std::string create_notes_folder(std::string_view folder_name) {
  return fmt::format("Failed to create Notes/{}", folder_name);
}
std::string create_skill_folder(std::string_view skill) {
  return fmt::format("Failed to create .claude/skills/{}/", skill);
}
std::string write_skill_md(std::string_view skill) { return fmt::format("Failed to write {} SKILL.md", skill); }
std::string write_skill_file(std::string_view skill, std::string_view file) {
  return fmt::format("Failed to write {} {}", skill, file);
}

std::string failed_to_create(const fs::path& folder) { return "Failed to create " + display_path(folder); }
std::string write(const fs::path& file) { return "write " + display_path(file); }
std::string read_period_close_file(const fs::path& file) { return "read period-close file " + quoted_path(file); }
std::string parse_frontmatter(const fs::path& file) { return "parse frontmatter " + quoted_path(file); }

std::string read_entity_file(const fs::path& file) { return "Failed to read entity file: " + quoted_path(file); }
std::string parse_entity_frontmatter(const fs::path& file) {
  return "Failed to parse YAML frontmatter in " + quoted_path(file);
}

std::string cannot_read(const fs::path& file) { return "cannot read " + display_path(file); }
std::string not_readable(const fs::path& file) { return display_path(file) + " is not readable"; }
std::string cannot_create(const fs::path& folder) { return "cannot create " + display_path(folder); }
std::string cannot_write(const fs::path& file) { return "cannot write " + display_path(file); }
std::string cannot_replace(const fs::path& file) { return "cannot replace " + display_path(file); }
std::string cannot_open_refused_log(const fs::path& project_folder) {
  return "cannot open " + display_path(project_folder / "round-permissions-refused.jsonl");
}

std::string read_source_file(const fs::path& file) { return "Failed to read source file: " + display_path(file); }
std::string read_directory(const fs::path& folder) { return "Failed to read directory: " + display_path(folder); }
std::string create_output_dir(const fs::path& folder) { return "Failed to create output dir: " + display_path(folder); }
std::string write_output(const fs::path& file) { return "Failed to write: " + display_path(file); }

std::string read_fixture_manifest(const fs::path& file) { return "read fixture manifest " + display_path(file); }
std::string parse_fixture_manifest(const fs::path& file) { return "parse fixture manifest " + display_path(file); }
std::string read_fixture_image(const fs::path& file) { return "read fixture image " + display_path(file); }

std::string does_not_exist(const fs::path& path) { return display_path(path) + " does not exist"; }
std::string failed_to_read(const fs::path& file) { return "Failed to read " + display_path(file); }

}  // namespace fs_context
}  // namespace qm::base
