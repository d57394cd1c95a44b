#include "core-lib/services/migrations/ledger.h"

#include <algorithm>

namespace qm::migrations {

bool migration_done(const models::AppConfig& config, std::string_view id) {
  return std::find(config.completed_migrations.begin(), config.completed_migrations.end(), id) !=
         config.completed_migrations.end();
}

void mark_migration_done(models::AppConfig& config, std::string_view id) {
  if (!migration_done(config, id)) config.completed_migrations.emplace_back(id);
}

}  // namespace qm::migrations
