#include "desktop-app/daemon_link/index_reader.h"

#include <algorithm>

#include "desktop-app/daemon_link/daemon_calls.h"

namespace fs = std::filesystem;

namespace qm::desktop {

fs::path registry_index_path(const fs::path& root) { return desktop_vault_cache_dir(root) / "registry_index.sqlite"; }

Result<base::sqlite::Statement*> IndexReader::cached(std::string_view sql) {
  ++tick_;
  if (auto found = statements_.find(sql); found != statements_.end()) {
    found->second.reset();
    used_.find(sql)->second = tick_;
    return &found->second;
  }
  auto prepared = (*db_)->prepare(sql);
  if (!prepared) return fail(std::move(prepared.error()));
  if (statements_.size() >= kIndexStatementCache) {
    const auto oldest = std::ranges::min_element(used_, {}, [](const auto& entry) { return entry.second; });
    statements_.erase(oldest->first);
    used_.erase(oldest);
  }
  used_.emplace(std::string(sql), tick_);
  return &statements_.emplace(std::string(sql), std::move(*prepared)).first->second;
}

OpenedIndex open_registry_index_of(const fs::path& root) {
  const fs::path path = registry_index_path(root);
  std::error_code ec;
  // Nothing at all there: the daemon has not built its index yet.
  if (!fs::exists(fs::symlink_status(path, ec))) return NoIndex{};
  auto db = index::open_read_only_once(
      path, [](base::sqlite::Connection& fresh) { return fresh.set_busy_timeout(kIndexBusyTimeout); });
  if (!db) return path.string() + ": " + db.error().display();
  return IndexReader(std::move(*db));
}

OpenedIndex app_open_registry_index() { return open_registry_index_of(vault_root_dir()); }

}  // namespace qm::desktop
