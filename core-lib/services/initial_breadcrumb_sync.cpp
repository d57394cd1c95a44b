#include "core-lib/services/initial_breadcrumb_sync.h"

#include "core-lib/utils/log.h"

namespace qm::services {

void initial_breadcrumb_sync(const std::string& source_id, const BreadcrumbImport& import) {
  if (auto imported = import(source_id); !imported) {
    log::error("quillmoor::services::initial_breadcrumb_sync", "Initial breadcrumb sync for new source {} failed: {}",
               source_id, imported.error().display());
  }
}

}  // namespace qm::services
