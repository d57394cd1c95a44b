// Entity notes in the index: one `entities` row per note describing a person,
// place, event, era, group, device, source or question card, so that tools
// and screens can list entities without reading the notes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/front_matter_values.h"
#include "platform/error.h"

namespace qm::index {

class RegistryIndex;

// The registry's entity folders (<registry>/<identity>/<folder>/<slug>.md),
// in the order the rebuild walks them; a note changed in one by any other
// road (a pull, a watcher) is read as an entity too.
inline constexpr std::string_view kEntityFolders[] = {"people",     "places",    "sources", "eras",  "groups",
                                                      "narratives", "questions", "devices", "events"};
bool is_entity_folder_name(std::string_view folder);

// The values written for one entity note.
struct EntityRow {
  std::string file_path;
  std::string entity_type;
  std::string name;
  std::string slug;
  std::optional<std::string> date_start;
  std::optional<std::string> date_end;
  std::optional<std::string> confidence;
  std::optional<std::string> related_people;  // groups: the text members, joined with ","
  std::int64_t asset_count = 0;
  std::optional<std::int64_t> file_mtime;
  std::optional<std::string> status;  // questions: "open" unless the note says
  bool is_me = false;                 // persons only
  std::optional<std::string> best_photo_uuid;
  std::optional<std::string> identity_id;

  friend bool operator==(const EntityRow&, const EntityRow&) = default;
};

// The row of an entity note from its front matter; nothing when the note has
// no non-empty `slug` (it is not indexed). `missing_type` is what
// `entity_type` becomes when the note has none; `type`, when given, is the
// note's type in place of its front matter's.
std::optional<EntityRow> entity_row(const YamlValue& front_matter, std::string file_path,
                                    std::optional<std::string> identity_id, std::optional<std::int64_t> file_mtime,
                                    std::string_view missing_type = "unknown",
                                    std::optional<std::string> type = std::nullopt);

// INSERT OR REPLACE of the row: it replaces the note's earlier row and any
// other note's row with the same identity and slug.
Result<void> write_entity_row(Connection& db, const EntityRow& row);

// The row of an entity note from its text, as entity_row reads it, except
// that whether it is a question card and a question card's status are read
// as the window reads them (the question-card reader both programs share: a
// text that reader takes for no card, or for no question, is an open
// question to neither; a type YAML reads as "question" and that reader does
// not, quoted in single quotes or tagged, is filed under that reader's
// text), and a question card YAML cannot read gets its row from that reader. Fails when the text has no front matter, or YAML
// cannot read it and it is no question card.
Result<std::optional<EntityRow>> entity_row_of_text(std::string_view text, std::string file_path,
                                                    std::optional<std::string> identity_id,
                                                    std::optional<std::int64_t> file_mtime,
                                                    std::string_view missing_type);

// The row of one entity note read from its file; none for a note without a
// slug. A question card's status is read as the window reads it (the
// question-card reader both programs share), so the two never differ on
// whether a card is open.
Result<std::optional<EntityRow>> read_entity_row(RegistryIndex& index, const std::filesystem::path& note);

// Reads one entity note and writes its row; a note without a slug succeeds
// without touching the index.
Result<void> upsert_entity(RegistryIndex& index, const std::filesystem::path& note);

// Removes the row of a deleted note.
Result<void> delete_entity_rows(RegistryIndex& index, const std::filesystem::path& note);
// The same, on a connection the caller holds.
Result<void> delete_entity_rows(Connection& db, const std::filesystem::path& note);

// The row a question card's reading (read_entity_row's) gives, written; a
// card that reads as no row any more (cut to nothing, its front matter or
// slug gone, unreadable) loses the row it had, as a rebuild leaves it out:
// an empty card is open nowhere. Fails only when the index cannot be
// written; the reading's own failure is the caller's to name.
Result<void> put_card_row(Connection& db, const std::filesystem::path& card,
                          const Result<std::optional<EntityRow>>& reading);

// Removes the rows of question cards whose note is gone while its folder
// remains (a folder that vanished as a whole keeps its rows). Returns how
// many were removed; 0 with a warning when the registry folder cannot be
// listed.
Result<std::uint64_t> prune_orphaned_question_entities(RegistryIndex& index);

// The identity a path belongs to: its first component below `root`, unless
// that is empty or begins with "."; nothing for a path outside `root`.
std::optional<std::string> identity_from_path(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace qm::index
