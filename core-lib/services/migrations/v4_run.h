// The v4 layout migration: one old account folder (the primary) becomes the
// identity's iCloud source, the registry's top-level `photos` and `voice` are
// merged into it, every other old account folder is parked under `_unmapped`,
// moved notes get the identity keys, and the ledger records the migration.
// Nothing is deleted that is not also present at its destination; a run
// stopped at any point (a crash included) can simply be run again.
//
//   auto summary = run_v4_migration_job({"personal", "Personal", "3fa9c2d1"}, emitter);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/runtime/event_bus.h"
#include "core/models/config_record.h"
#include "core/models/settings_bodies.h"
#include "platform/error.h"

namespace qm::migrations {

// The arguments of one v4 run, as the wizard sends them.
using V4RunBody = models::V4RunBody;

// The primary folder of a run that started and did not finish, kept in the
// registry folder so that a restart finishes with the same choice.
std::optional<std::string> interrupted_v4_primary(const std::filesystem::path& registry);

// The file migration for `config`'s active identity ("personal" when none):
// emits "migration-progress" events of phase "migrating", records the ledger
// id on a freshly loaded configuration, answers the summary.
Result<std::string> run_v4_migration(const models::AppConfig& config, std::string_view primary,
                                     const runtime::EventEmitter& emitter);

// Makes sure the configuration has the identity (created as default and made
// active) and an "icloud" cloud source for it.
void ensure_v4_identity(models::AppConfig& config, const V4RunBody& body);

// The whole job: identity and source saved, "preparing", the run, the stale
// index of the old location removed, "complete" (with `error` on failure).
Result<std::string> run_v4_migration_job(const V4RunBody& body, const runtime::EventEmitter& emitter);

}  // namespace qm::migrations
