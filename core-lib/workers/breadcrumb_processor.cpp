#include "core-lib/workers/breadcrumb_processor.h"

#include <fmt/core.h>

#include <chrono>
#include <exception>
#include <system_error>

#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/config/config_update.h"
#include "core-lib/services/registry_index/time_entries.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "core-lib/workers/worker_task.h"
#include "core/models/vault_layout.h"

// g++ 12 inlines Asio's recycling allocator of coroutine frames and then
// reports its matching delete as mismatched; the pair is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qm::workers {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kStartDelay = 30s;
constexpr auto kInterval = 3600s;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for the compilers that do not yet deduce an aggregate's arguments.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void emit_breadcrumb_event(const BreadcrumbRun& run, std::string_view id, std::string_view what, json::Value payload) {
  if (run.events) run.events->emit(fmt::format("breadcrumb-import-{}-{}", id, what), std::move(payload));
}

// Stamps the first source with this id; none left (removed meanwhile): nothing saved.
void stamp_import(const std::string& id) {
  const std::string stamp = base::now_utc_text();
  (void)config::update_config([&](models::AppConfig& config) {
    for (models::BreadcrumbSource& s : config.breadcrumb_sources) {
      if (s.id != id) continue;
      s.last_imported_at = stamp;
      return true;
    }
    return false;
  });
}

// What the blocking job gives back: the importer's outcome, or why it threw.
struct ImportOutcome {
  Result<std::uint64_t> result = 0;
  std::optional<std::string> panicked;
};

services::BreadcrumbFolders folders_of(const models::AppConfig& config) {
  return {models::registry_dir(config), models::notes_dir(config)};
}

}  // namespace

Result<models::AppConfig> BreadcrumbRun::load_configuration() { return config::load_config(); }

runtime::Task<> index_breadcrumb_data(std::shared_ptr<runtime::AsyncRwLock<index::RegistryIndexHandle>> slot,
                                      std::string what, fs::path data_file) {
  if (!slot) {
    log::warn(kBreadcrumbLogTarget, "breadcrumb_processor: index not open yet, {} waits for the next rebuild", what);
    co_return;
  }
  auto guard = co_await runtime::read(*slot);
  index::RegistryIndexHandle open = *guard;
  if (!open) {
    log::warn(kBreadcrumbLogTarget, "breadcrumb_processor: index not open yet, {} waits for the next rebuild", what);
    co_return;
  }
  auto write = [open, data_file] { return index::replace_time_entries(*open, data_file); };
  Result<std::uint64_t> rows = co_await runtime::run_blocking(std::move(write));
  if (rows) {
    log::info(kBreadcrumbLogTarget, "breadcrumb_processor: indexed {} entries of {}", *rows, what);
  } else {
    log::warn(kBreadcrumbLogTarget, "breadcrumb_processor: could not index {}: {}", what, rows.error().display());
  }
}

std::string_view breadcrumb_kind_short_name(const models::BreadcrumbSourceType& type) {
  namespace k = models::breadcrumb;
  return std::visit(Overloaded{
                        [](const k::GitRepo&) { return std::string_view("git"); },
                        [](const k::GitLogFile&) { return std::string_view("git"); },
                        [](const k::BrowserHistory&) { return std::string_view("browser"); },
                        [](const k::IMessage&) { return std::string_view("imessage"); },
                        [](const k::AppleHealthExport&) { return std::string_view("health"); },
                        [](const k::SlackApi&) { return std::string_view("slack"); },
                        [](const k::Telegram&) { return std::string_view("telegram"); },
                        [](const k::WhatsApp&) { return std::string_view("whatsapp"); },
                        [](const k::ChatExportFile&) { return std::string_view("chat-export"); },
                        [](const k::Transactions&) { return std::string_view("transactions"); },
                    },
                    type);
}

runtime::Task<Result<std::uint64_t>> import_one_source(const BreadcrumbRun& run, services::BreadcrumbFolders folders,
                                                       models::BreadcrumbSource source) {
  const std::string id = source.id;
  const std::string label = source.label;
  json::Value started = json::Value::object();
  started["source_id"] = id;
  started["label"] = label;
  started["source_type"] = breadcrumb_kind_short_name(source.source_type);
  emit_breadcrumb_event(run, id, "started", std::move(started));

  const fs::path data_file = services::breadcrumb_data_file(folders.notes_dir, id);
  auto job = [import = run.import, source = std::move(source), folders = std::move(folders)]() {
    ImportOutcome out;
    try {
      out.result = import(source, folders);
    } catch (const std::exception& e) {
      out.panicked = e.what();
    } catch (...) {
      out.panicked = "unknown exception";
    }
    return out;
  };
  Result<ImportOutcome> outcome = co_await runtime::run_blocking(std::move(job));
  if (!outcome) co_return fail(fmt::format("Importer task panicked: {}", outcome.error().display()));
  if (outcome->panicked) co_return fail(fmt::format("Importer task panicked: {}", *outcome->panicked));
  if (!outcome->result) {
    const std::string message = outcome->result.error().display();
    json::Value failed = json::Value::object();
    failed["source_id"] = id;
    failed["label"] = label;
    failed["error"] = message;
    emit_breadcrumb_event(run, id, "error", std::move(failed));
    co_return fail(message);
  }
  const std::uint64_t n = *outcome->result;

  auto stamp = [id] { stamp_import(id); };
  Result<void> stamped = co_await runtime::run_blocking(std::move(stamp));
  (void)stamped;  // a lost stamp only makes the next import reach further back

  std::error_code ec;
  (void)fs::status(data_file, ec);
  if (!ec && fs::exists(data_file, ec)) co_await index_breadcrumb_data(run.index, id, data_file);

  json::Value complete = json::Value::object();
  complete["source_id"] = id;
  complete["label"] = label;
  complete["count"] = n;
  emit_breadcrumb_event(run, id, "complete", std::move(complete));
  log::info(kBreadcrumbLogTarget, "breadcrumb_processor: imported {} entries from '{}' ({})", n, label, id);
  co_return n;
}

runtime::Task<Result<std::uint64_t>> run_breadcrumb_import(std::string source_id, BreadcrumbRun run) {
  auto load = run.load;
  Result<models::AppConfig> config = co_await runtime::run_blocking(std::move(load));
  if (!config) co_return fail(std::move(config.error()));
  for (const models::BreadcrumbSource& source : config->breadcrumb_sources) {
    if (source.id != source_id) continue;
    // Named by the person or the scheduler: run whether or not the hourly
    // pass takes it, so the importer sees it switched on.
    models::BreadcrumbSource asked = source;
    asked.enabled = true;
    co_return co_await import_one_source(run, folders_of(*config), std::move(asked));
  }
  co_return fail(fmt::format("Source {} not found", source_id));
}

runtime::Task<Result<std::uint64_t>> breadcrumb_tick(BreadcrumbRun run) {
  auto load = run.load;
  Result<models::AppConfig> config = co_await runtime::run_blocking(std::move(load));
  if (!config) co_return fail(std::move(config.error()));
  const std::string identity = config->active_identity_id.value_or(std::string());
  const services::BreadcrumbFolders folders = folders_of(*config);
  std::vector<models::BreadcrumbSource> selected;
  for (const models::BreadcrumbSource& s : config->breadcrumb_sources) {
    if (s.enabled && s.identity_id == identity) selected.push_back(s);
  }
  std::uint64_t total = 0;
  for (models::BreadcrumbSource& source : selected) {
    const std::string label = source.label;
    const std::string id = source.id;
    Result<std::uint64_t> n = co_await import_one_source(run, folders, std::move(source));
    if (n) {
      total += *n;
    } else {
      log::error(kBreadcrumbLogTarget, "breadcrumb_processor: source '{}' ({}) failed: {}", label, id,
                 n.error().display());
    }
  }
  co_return total;
}

namespace {

runtime::Task<> processor_loop(BreadcrumbRun run, std::shared_ptr<WorkerGate> gate) {
  log::info(kBreadcrumbLogTarget, "breadcrumb_processor: starting (interval={}s)", kInterval.count());
  co_await runtime::sleep_for(kStartDelay);
  for (;;) {
    co_await wait_until_open(gate.get());
    Result<std::uint64_t> total = co_await breadcrumb_tick(run);
    if (!total) log::error(kBreadcrumbLogTarget, "breadcrumb_processor tick failed: {}", total.error().display());
    co_await runtime::sleep_for(kInterval);
  }
}

}  // namespace

WorkerHandle start_breadcrumb_processor(const WorkerContext& context) {
  BreadcrumbRun run{.events = context.event_emitter, .index = context.registry_index};
  return spawn_worker_task(*context.runtime, "breadcrumb_processor", processor_loop(std::move(run), context.gate));
}

}  // namespace qm::workers
