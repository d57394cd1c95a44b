// The shared wording of failed file and folder operations: each text names
// what was being done and to which path or name, and the operation's own
// failure stays attached as the cause.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "platform/error.h"

namespace qm::base {

// A path in the quoted form of log lines and these texts: in double quotes,
// backslashes, double quotes and control characters escaped.
std::string quoted_path(const std::filesystem::path& path);

// `result` unchanged on success; otherwise a failure with `message()` as its
// text and the original failure as its cause. `message` runs only on failure.
template <class T, class MakeMessage>
Result<T> with_context(Result<T> result, MakeMessage&& message) {
  if (result) return result;
  return fail(std::move(result).error().context(std::forward<MakeMessage>(message)()));
}

// Whether a failure's text names a full disk (or a used-up disk quota) in
// the operating system's words, as a program beside this one reports it.
// Such a failure passes once the person frees some space.
bool names_full_disk(std::string_view text);

// Creates `folder` with its missing parents. Fails with the operating
// system's error, also when something other than a folder lies at the path,
// and never makes a folder the process keeps unmade (platform/kept_folders.h).
Result<void> create_folders(const std::filesystem::path& folder);

namespace fs_context {

// Vault skeleton and agent skill installer.
std::string create_notes_folder(std::string_view folder_name);                // "Failed to create Notes/{}"
std::string create_skill_folder(std::string_view skill);                      // "Failed to create .claude/skills/{}/"
std::string write_skill_md(std::string_view skill);                           // "Failed to write {} SKILL.md"
std::string write_skill_file(std::string_view skill, std::string_view file);  // "Failed to write {} {}"

// Period-close records and their index tables.
std::string failed_to_create(const std::filesystem::path& folder);      // "Failed to create {}"
std::string write(const std::filesystem::path& file);                   // "write {}"
std::string read_period_close_file(const std::filesystem::path& file);  // quoted
std::string parse_frontmatter(const std::filesystem::path& file);       // quoted

// Entities in the index.
std::string read_entity_file(const std::filesystem::path& file);          // quoted
std::string parse_entity_frontmatter(const std::filesystem::path& file);  // quoted

// Round permissions and the pre-send review.
std::string cannot_read(const std::filesystem::path& file);      // "cannot read {}"
std::string not_readable(const std::filesystem::path& file);     // "{} is not readable"
std::string cannot_create(const std::filesystem::path& folder);  // "cannot create {}"
std::string cannot_write(const std::filesystem::path& file);     // "cannot write {}"
std::string cannot_replace(const std::filesystem::path& file);   // "cannot replace {}"
// "cannot open <project>/round-permissions-refused.jsonl"
std::string cannot_open_refused_log(const std::filesystem::path& project_folder);

// Time-log parser.
std::string read_source_file(const std::filesystem::path& file);     // "Failed to read source file: {}"
std::string read_directory(const std::filesystem::path& folder);     // "Failed to read directory: {}"
std::string create_output_dir(const std::filesystem::path& folder);  // "Failed to create output dir: {}"
std::string write_output(const std::filesystem::path& file);         // "Failed to write: {}"

// Demo photo fixtures.
std::string read_fixture_manifest(const std::filesystem::path& file);
std::string parse_fixture_manifest(const std::filesystem::path& file);
std::string read_fixture_image(const std::filesystem::path& file);

// Transcription workflow.
std::string does_not_exist(const std::filesystem::path& path);  // "{} does not exist"
std::string failed_to_read(const std::filesystem::path& file);  // "Failed to read {}"

}  // namespace fs_context
}  // namespace qm::base
