#include "core-lib/services/registry_index/schema_owner.h"

namespace qm::index {

std::optional<std::string> notes_rows_owner_identity() { return std::nullopt; }

}  // namespace qm::index
