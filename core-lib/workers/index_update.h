// The index row of one note added or replaced, then "timeline-updated": what
// every worker does after it wrote an asset note. Problems are logged, never
// returned. Blocking: run it on the blocking pool.
#pragma once

#include <filesystem>

#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/registry_index/registry_index.h"

namespace qm::workers {

// `index` null: no index is open yet (logged and skipped).
void update_index_and_notify_timeline(index::RegistryIndex* index, const runtime::EventEmitter* events,
                                      const std::filesystem::path& note);

}  // namespace qm::workers
