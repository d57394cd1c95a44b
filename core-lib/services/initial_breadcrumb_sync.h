// The first import of a breadcrumb source that was just added, run in the
// background so the reply to the person does not wait for it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::services {

// Imports one breadcrumb source at once, given its id.
using BreadcrumbImport = std::function<Result<void>(std::string_view source_id)>;

// The job's body: runs `import` for the source; a failure is logged at error
// level as "Initial breadcrumb sync for new source {id} failed: {error}" and
// goes nowhere else (the source stays added). Nobody waits for the job: the
// caller starts it detached.
void initial_breadcrumb_sync(const std::string& source_id, const BreadcrumbImport& import);

}  // namespace qm::services
