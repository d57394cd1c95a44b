// Who owns the index rows derived from Notes (time entries, breadcrumbs) that
// were written without an owner: the configuration's primary identity.
#pragma once

#include <optional>
#include <string>

namespace qm::index {

// The primary identity's id, or nothing when the configuration cannot be
// loaded or names no primary identity. Never fails.
std::optional<std::string> notes_rows_owner_identity();

}  // namespace qm::index
