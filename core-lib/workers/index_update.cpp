#include "core-lib/workers/index_update.h"

#include "core-lib/services/registry_index/writers.h"
#include "base/log.h"

namespace qm::workers {

namespace {
constexpr std::string_view kIndexUpdateLog = "quillmoor::workers::index_update";
}

void update_index_and_notify_timeline(index::RegistryIndex* index, const runtime::EventEmitter* events,
                                      const std::filesystem::path& note) {
  if (index == nullptr) {
    log::info(kIndexUpdateLog, "Registry index not initialized yet, skipping update for: {}", note.string());
    index::owe_registry_item(note);
    return;
  }
  std::error_code ec;
  if (!std::filesystem::exists(note, ec)) {
    log::warn(kIndexUpdateLog, "Cannot update registry index - file does not exist: {}", note.string());
    return;
  }
  if (auto done = index::upsert_registry_item(*index, note); !done) {
    log::warn(kIndexUpdateLog, "Failed to update registry index for {}: {}", note.string(), done.error().display());
    return;
  }
  if (events) events->emit("timeline-updated", json::Value::object());
}

}  // namespace qm::workers
