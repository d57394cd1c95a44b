#include "core-lib/services/migrations/photo_urls.h"

#include <fmt/core.h>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/config/config_update.h"
#include "core-lib/services/migrations/ledger.h"
#include "core-lib/vault/note_rewrites.h"

namespace qm::migrations {

Result<void> rewrite_photo_urls(std::string_view id, const std::filesystem::path& registry, std::uint16_t port,
                                const std::function<void(std::string_view)>& print) {
  auto config = config::load_config();
  if (!config) return fail(std::move(config.error()));
  if (migration_done(*config, id)) return {};
  if (port == kOldPhotoPort) {
    // Not reported: the pass finds nothing to do and simply runs again next time.
    (void)config::update_config([id](models::AppConfig& c) {
      mark_migration_done(c, id);
      return true;
    });
    return {};
  }
  const std::string new_prefix = fmt::format("http://127.0.0.1:{}/", port);
  const vault::LinkRewriteCounts counts =
      vault::rewrite_vault_links(registry, new_prefix, id, "http://localhost:21435/", "http://127.0.0.1:21435/");
  // One line, and only when a link moved: a new vault has nothing to move
  // and its first start should not report two passes over nothing.
  if (counts.rewritten > 0)
    print(fmt::format("Registry migration [{}]: rewrote {} of {} .md files from :21435 to :{}\n", id, counts.rewritten,
                      counts.read, port));
  auto saved = config::update_config([id](models::AppConfig& c) {
    mark_migration_done(c, id);
    return true;
  });
  if (!saved) return fail(saved.error().context("save completed_migrations"));
  return {};
}

}  // namespace qm::migrations
