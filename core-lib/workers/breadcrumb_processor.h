// The hourly import of breadcrumb sources, and the import of one source on
// demand, with what surrounds each import: the "started", "error" and
// "complete" events, the stamp of `last_imported_at` in the configuration,
// and the hand-over of the source's data file to the registry index.
//
//   BreadcrumbRun run{.events = state->event_emitter, .index = state->registry_index};
//   Result<std::uint64_t> n = co_await run_breadcrumb_import("git-1", run);
//
// Rules a caller must know:
// - The importer runs on the blocking pool; the caller's coroutine waits for
//   it without holding a runtime thread. An importer that throws is reported
//   as "Importer task panicked: <what>" and emits no event.
// - The stamp is one locked read-modify-write of a freshly loaded
//   configuration (config_update.h), so a change the person made while the
//   import ran survives it; a failed stamp is dropped without a word.
// - The index slot is only read, and only around the index write.
// - Included by Asio .cpp files only (the operations are coroutines).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core-lib/runtime/event_bus.h"
#include "core-lib/runtime/sync.h"
#include "core-lib/services/importers/breadcrumb_import.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/workers/worker_context.h"
#include "core/models/config_record.h"

namespace qm::workers {

inline constexpr std::string_view kBreadcrumbLogTarget = "quillmoor::workers::breadcrumb_processor";

// Imports one source into the given folders.
using SourceImporter =
    std::function<Result<std::uint64_t>(const models::BreadcrumbSource&, const services::BreadcrumbFolders&)>;

// What every import is given: where its events go and the index slot (either
// may be null: no events, or no index to hand the data file to), the
// importer and where the configuration is read from (the real ones unless a
// test puts others).
struct BreadcrumbRun {
  std::shared_ptr<runtime::EventEmitter> events;
  std::shared_ptr<runtime::AsyncRwLock<index::RegistryIndexHandle>> index;
  SourceImporter import = services::import_breadcrumb_source;
  std::function<Result<models::AppConfig>()> load = [] { return load_configuration(); };

 private:
  static Result<models::AppConfig> load_configuration();
};

// The short name of a source kind in the "started" event: "git", "health", ...
std::string_view breadcrumb_kind_short_name(const models::BreadcrumbSourceType& type);

// Replaces the data file's rows in the index, naming it `what` in the log
// lines; an index not open yet, or a failed write, is only logged.
boost::asio::awaitable<void> index_breadcrumb_data(
    std::shared_ptr<runtime::AsyncRwLock<index::RegistryIndexHandle>> index, std::string what,
    std::filesystem::path data_file);

// One source, as the hourly pass imports it: its entry count or the failure.
boost::asio::awaitable<Result<std::uint64_t>> import_one_source(const BreadcrumbRun& run,
                                                                services::BreadcrumbFolders folders,
                                                                models::BreadcrumbSource source);

// The source with this id in the configuration, whether enabled or not:
// "Source <id> not found" when there is none (nothing is emitted then).
boost::asio::awaitable<Result<std::uint64_t>> run_breadcrumb_import(std::string source_id, BreadcrumbRun run);

// One pass over the enabled sources of the active identity, in the
// configuration's order; the total of the entries, or the configuration's
// load failure. A failing source is logged and the next one goes on.
boost::asio::awaitable<Result<std::uint64_t>> breadcrumb_tick(BreadcrumbRun run);

// The worker `breadcrumb_processor`: a first pass 30 seconds after start,
// then one an hour after the end of the previous one.
WorkerHandle start_breadcrumb_processor(const WorkerContext& context);

}  // namespace qm::workers
