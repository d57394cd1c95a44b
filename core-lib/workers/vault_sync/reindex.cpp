#include <fmt/core.h>

#include <thread>

#include "codec/json_value.h"
#include "core-lib/runtime/background.h"
#include "core-lib/services/registry_index/entities.h"
#include "core-lib/services/registry_index/period_close.h"
#include "core-lib/services/registry_index/writers.h"
#include "base/log.h"
#include "core-lib/workers/vault_sync/vault_sync.h"

namespace qm::vault_sync {

namespace {
constexpr std::size_t kBatch = 200;
constexpr std::chrono::milliseconds kPause{50};

bool pulled_path_under(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path p = path.lexically_normal(), f = folder.lexically_normal();
  auto at = p.begin();
  for (const auto& part : f) {
    if (part.empty()) continue;
    if (at == p.end() || *at != part) return false;
    ++at;
  }
  return at != p.end();
}

// Which of the index's readers a pulled note belongs to, by its folder, as
// the watchers and the full rebuild read it: a note of the registry is an
// entity record or an asset; a note of the books folder a period-close
// note; every other note (the rest of Notes and the vault's top) has no
// reader of the index, so it is neither written nor a failure.
enum class PulledReader { entity, asset, period_close, none };

PulledReader pulled_reader(const std::filesystem::path& path, const index::RegistryIndex& index) {
  if (pulled_path_under(path, index.registry_dir()))
    return is_entity_record_path(path) ? PulledReader::entity : PulledReader::asset;
  if (pulled_path_under(path, index.notes_dir() / "bookkeeping")) return PulledReader::period_close;
  return PulledReader::none;
}

Result<void> read_pulled(index::RegistryIndex& index, const std::filesystem::path& path, PulledReader reader) {
  switch (reader) {
    case PulledReader::entity:
      return index::upsert_entity(index, path);
    case PulledReader::asset:
      return index::upsert_registry_item(index, path);
    case PulledReader::period_close:
      return index::index_period_close_file(index, path);
    case PulledReader::none:
      break;
  }
  return {};
}
}  // namespace

bool is_entity_record_path(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path) parts.push_back(part.string());
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "Registry") last = i;
  }
  if (!last || parts.size() - *last - 1 != 3) return false;
  return index::is_entity_folder_name(parts[*last + 2]);
}

ReindexResult reindex_pulled_files(const std::vector<std::filesystem::path>& paths, const IndexSlot& slot) {
  ReindexResult result;
  if (!slot) return result;
  auto guard = slot->blocking_read();
  const index::RegistryIndexHandle& handle = *guard;
  if (!handle) return result;
  for (const auto& path : paths) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || ec) continue;  // deleted or moved by the pull
    const PulledReader reader = pulled_reader(path, *handle);
    if (reader == PulledReader::none) continue;
    auto written = read_pulled(*handle, path, reader);
    if (written) {
      ++result.indexed;
    } else {
      ++result.failed;
      if (!result.first_failure) result.first_failure = fmt::format("{}: {}", path.string(), written.error().message());
    }
  }
  return result;
}

void index_pulled_paths(const std::vector<std::string>& pulled, const std::filesystem::path& root, IndexSlot slot,
                        Emitter events) {
  if (pulled.empty()) return;
  std::vector<std::filesystem::path> md;
  for (const auto& p : pulled) {
    std::filesystem::path full = root / p;
    if (full.extension() == ".md") md.push_back(std::move(full));
  }
  const std::uint64_t changed = pulled.size();
  runtime::spawn_blocking([md = std::move(md), slot = std::move(slot), events = std::move(events), changed] {
    ReindexResult total;
    for (std::size_t start = 0; start < md.size(); start += kBatch) {
      std::vector<std::filesystem::path> batch(
          md.begin() + static_cast<std::ptrdiff_t>(start),
          md.begin() + static_cast<std::ptrdiff_t>(std::min(md.size(), start + kBatch)));
      try {
        auto r = reindex_pulled_files(batch, slot);
        total.indexed += r.indexed;
        total.failed += r.failed;
        if (!total.first_failure) total.first_failure = r.first_failure;
      } catch (...) {}
      if (events) events->emit("timeline-updated", json::Value::object());
      std::this_thread::sleep_for(kPause);
    }
    log::info(kLogTarget, "vault-sync: {} path(s) pulled, {} indexed", changed, total.indexed);
    if (total.first_failure) {
      log::warn(kLogTarget, "vault-sync: {} pulled file(s) could not be indexed, the first: {}", total.failed,
                *total.first_failure);
    }
    if (events) {
      json::Value payload = json::Value::object();
      payload["changed"] = changed;
      payload["indexed"] = total.indexed;
      events->emit("vault-sync-pulled", std::move(payload));
    }
  });
}

}  // namespace qm::vault_sync
