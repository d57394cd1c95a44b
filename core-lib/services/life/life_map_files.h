// The files around the life map (the people of the person's life): today's
// date as the map writes it, the map's notes gathered into the file set the
// map readers take, the archive's people as map persons, the check and the
// write of one map note, and the sync that writes the person records planned
// from the archive and from the people named during set-up.
//
//   auto files = collect_life_map_files(notes);        // "Notes/quillmoor/..." -> text
//   auto written = sync_life_map(config);               // count, or the first failure
//
// Every write goes through the life notes writer: a temporary file of its own
// and a check, just before the rename, that the note still holds what the
// plan was made from, so an edit made meanwhile is never overwritten.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/config_record.h"
#include "core/models/life_person.h"
#include "decisions/maps/map_records.h"
#include "platform/error.h"

namespace qm::life {

// Today's local date, "YYYY-MM-DD".
std::string today_ymd();

// A vault path "Notes/<rest>" as a file below the notes root; none unless
// every component of rest is a plain name (not empty, not "..", no "\" or ":").
std::optional<std::filesystem::path> resolve_life_map_path(const std::filesystem::path& notes_root,
                                                           std::string_view vault_path);

// Every ".md" file below the life map's maps and people folders, keyed by
// "Notes/" and its path below the notes root. Never fails.
decisions::maps::VaultFileSet collect_life_map_files(const std::filesystem::path& notes_root);

// One map note written in one step. `expected`, when given, is what the note
// must still hold (none: it must not exist) just before it is replaced.
Result<void> write_life_map_file(const std::filesystem::path& notes_root, std::string_view vault_path,
                                 std::string_view text,
                                 const std::optional<std::optional<std::string>>& expected = std::nullopt);

struct LifePeopleContext {
  std::vector<models::Person> people;
  std::optional<std::string> own_name;
};

LifePeopleContext build_life_people_context(const std::filesystem::path& notes_root,
                                            const std::filesystem::path& registry_dir);
LifePeopleContext life_people_context(const models::AppConfig& config);

// Writes the planned person records in order; the number written, or the
// first failure's text (the writes before it stay).
Result<std::uint64_t> sync_life_map(const models::AppConfig& config);

}  // namespace qm::life
