// The notes of the life story on disk: front-matter reading helpers, the
// month and year notes (listing, reading, the person's edit of a month), and
// the one writer through which the life services replace a note.
//
//   auto dir = life_months_dir();
//   for (const auto& m : list_life_months(dir)) ...          // newest first
//   auto saved = edit_life_month(dir, "2024-03", "New text");  // marks it edited
//
// Readers never fail: unreadable folders and files, missing front matter and
// values of the wrong type give empty or absent values.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/yaml_value.h"
#include "core/models/life_story.h"
#include "platform/error.h"

namespace qm::life {

using YamlMap = codec::yaml::Value;  // a mapping

struct FrontmatterAndBody {
  YamlMap frontmatter;  // always a mapping, possibly empty
  std::string body;
};

// A note's front matter and the body after it; a text without a frame gives an
// empty mapping and the whole text, a block that is no mapping an empty one
// and the body after the block.
FrontmatterAndBody frontmatter_or_empty(std::string_view text);
// The key's text value trimmed; none when absent, not a text or blank.
std::optional<std::string> frontmatter_string(const YamlMap& map, std::string_view key);
// The string items of a sequence under `key` (tagged items through their tag).
std::vector<std::string> frontmatter_strings(const YamlMap& map, std::string_view key);
// One item of a `people` list: a non-blank text, or a mapping with a
// non-blank text `name` (and optional `slug`, `role`, boolean `child`);
// none for anything else.
std::optional<models::MonthPerson> read_person_entry(const codec::yaml::Value& value);
// The people of the list under "people", at most `limit`.
std::vector<models::MonthPerson> frontmatter_people(const YamlMap& map, std::size_t limit);
// The mapping as block-style YAML text.
Result<std::string> yaml_mapping_text(const YamlMap& map);
// Sets a key in place, or appends it.
void set_yaml_key(YamlMap& map, std::string_view key, codec::yaml::Value value);

// The entries of a folder, one level, in the order the file system gives;
// nothing for a folder that cannot be listed.
std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& dir);

// The whole file as UTF-8 text; none when it cannot be read or is no text.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Replaces a note in one step through a temporary file of its own. When
// `expected` is given, the note must still hold exactly that text (none: must
// not exist) just before the rename, else nothing is written and the call
// fails with "changed meanwhile: " and the path. Creates missing folders.
Result<void> write_life_note(const std::filesystem::path& path, std::string_view text,
                             const std::optional<std::optional<std::string>>& expected = std::nullopt);

// Folders: <notes>/life, and its months and years folders. The configuration
// is loaded; its defaults stand in when it cannot be.
std::filesystem::path life_notes_dir();
std::filesystem::path life_months_dir();
std::filesystem::path life_years_dir();

// <vault>/Registry/<active identity>/questions: the question cards of the
// identity in force; none when the configuration cannot be read, names no
// identity, or names one that is no safe folder name ("..", "a/b").
std::optional<std::filesystem::path> questions_dir(const std::filesystem::path& vault_root);

// "YYYY-MM" with a month 01 to 12, exactly.
bool is_month_key(std::string_view key);
std::optional<std::filesystem::path> month_note_path(const std::filesystem::path& months_dir, std::string_view key);
std::optional<std::filesystem::path> year_note_path(const std::filesystem::path& years_dir, std::string_view year);

models::LifeNoteSummary life_note_summary(std::string_view key, const YamlMap& frontmatter);
std::vector<models::LifeNoteSummary> list_life_months(const std::filesystem::path& months_dir);
std::optional<models::LifeNoteDetail> read_life_month(const std::filesystem::path& months_dir, std::string_view key);
std::optional<models::LifeNoteDetail> read_life_year(const std::filesystem::path& years_dir, std::string_view year);
std::vector<models::LifeYear> list_life_years(const std::filesystem::path& years_dir,
                                              const std::filesystem::path& months_dir);
// The person's text for a month: the front matter kept and marked edited, the
// body replaced; the note as read back.
Result<models::LifeNoteDetail> edit_life_month(const std::filesystem::path& months_dir, std::string_view key,
                                               std::string_view body);

}  // namespace qm::life
