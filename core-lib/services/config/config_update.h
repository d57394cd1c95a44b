// One read-modify-write of the configuration at a time, in every process of
// this user: the change is made to the record the file holds now (read past
// the cache) and saved while this caller holds the settings folder's lock, so
// two writers (the hourly import stamping a source, the person switching one
// off, the tool server, a migration recording its ledger entry) never
// overwrite each other's change.
//
//   auto saved = config::update_config([&](models::AppConfig& c) { c.breadcrumb_sources.push_back(s); });
//
// Rules: blocking (file reads and writes, and waiting for another process's
// turn); the change runs under the lock, so it must not call back into the
// configuration service. A change that returns false saves nothing.
#pragma once

#include <functional>

#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::config {

// The saved record, or the load or save failure.
Result<models::AppConfig> update_config(const std::function<bool(models::AppConfig&)>& change);

}  // namespace qm::config
