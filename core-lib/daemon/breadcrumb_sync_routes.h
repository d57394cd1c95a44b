// POST /breadcrumbs/sync: the person's "import now", of one breadcrumb
// source or of every enabled source of the active identity. The route
// answers {"ok":true,"scheduled":true} at once; the imports run one after
// another on the blocking pool and report through their own events and the
// log.
//
//   breadcrumb_sync_job(std::nullopt, loader);   // all sources, in the configuration's order
//
// Rules: a source named by its id is imported even when disabled (the
// person asked for it); a failing source is logged and the next one goes on.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core-lib/services/breadcrumb_import.h"
#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::daemon {

// Imports one source into the given folders (the real importer by default).
using SourceImport = std::function<Result<std::uint64_t>(const models::BreadcrumbSource&,
                                                         const services::BreadcrumbFolders&)>;

// The import of the source with this id: "Source {id} not found" when the
// configuration has none.
Result<std::uint64_t> run_breadcrumb_import(const models::AppConfig& config, std::string_view source_id,
                                            const SourceImport& import);

// The whole job over the configuration that `load` gives.
void breadcrumb_sync_job(const std::optional<std::string>& source_id,
                         const std::function<Result<models::AppConfig>()>& load, const SourceImport& import);

}  // namespace qm::daemon
