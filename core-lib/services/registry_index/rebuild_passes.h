// The two passes that end a full rebuild and leave the item table alone: the
// entity notes of every identity folder into `entities`, and the bookkeeping
// notes into the period-close tables. A note that cannot be read fails
// neither (the bookkeeping ones are warned about and counted, as their rows
// are missing from the period-close screens); the period-close pass fails
// when its tables cannot be emptied, so that the rebuild's transaction does
// not commit half of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "core-lib/services/registry_index/db.h"
#include "platform/error.h"

namespace qm::index {

// Writes one `entities` row per entity note found directly in the kind
// folders (people, places, ...) of each identity folder of the registry.
// Notes that cannot be read or parsed, or have no slug, are skipped silently.
// Answers the number of notes written (a failed insert counts too).
std::uint32_t index_entity_notes(Connection& connection, const std::filesystem::path& registry_dir);

// What the period-close pass took in: notes read (whether or not they gave a
// row) and bookkeeping folders or notes that could not be read (each warned
// about once).
struct PeriodCloseScan {
  std::uint32_t notes = 0;
  std::size_t unreadable = 0;
};

// Empties both period-close tables and fills them again from the run and item
// notes under "Notes/bookkeeping" beside the registry folder (period folders
// of the implicit set of books and of named sets). Runs inside the rebuild's
// transaction.
Result<PeriodCloseScan> index_period_close_notes(Connection& connection, const std::filesystem::path& registry_dir);

}  // namespace qm::index
