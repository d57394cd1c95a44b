#include "core-lib/daemon/support/diagnostic_bundle.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fmt/core.h>

#include <filesystem>

#include "core-lib/daemon/support/log_tails.h"
#include "core-lib/daemon/state/status.h"
#include "core-lib/integrations/agents/rounds_progress_report.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/build_info.h"
#include "base/sqlite_db.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core/models/config_codec.h"
#include "platform/processes.h"
#include "platform/system.h"

namespace qm::daemon {

namespace {

namespace fs = std::filesystem;

// The processor this program was built for.
constexpr std::string_view kBuildArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "x86";
#else
    "unknown";
#endif

bool is_secret_key(std::string_view key) {
  const std::string lower = base::ascii_lower(key);
  for (std::string_view word : {"password", "secret", "token", "_key"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

json::Value null_or(std::optional<std::int64_t> n) { return n ? json::Value(*n) : json::Value(); }

std::optional<std::int64_t> system_ram_mb() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return std::nullopt;
  const auto bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  return static_cast<std::int64_t>(bytes >> 20);
}

// One grouped count, as "- <name>: <count>" lines.
Result<std::string> grouped_lines(base::sqlite::Connection& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail("prep: " + stmt.error().display());
  std::string out;
  bool first = true;
  for (;;) {
    auto row = stmt->step();
    if (row && !*row) break;
    if (!row) return fail((first ? "query: " : "row: ") + row.error().display());
    first = false;
    if (stmt->column_type(0) != base::sqlite::ColumnType::text)
      return fail(std::string("row: a grouped value is not text"));
    out += fmt::format("- {}: {}\n", stmt->raw_text(0), stmt->integer(1).value_or(0));
  }
  return out;
}

std::string rounds_progress_text() {
  auto host = agents::tmux_session_host();
  return agents::rounds_progress_text(agents::round_progress_now(*host));
}

}  // namespace

json::Value redact_config_json(const json::Value& value) {
  if (value.is_array()) {
    json::Array out;
    for (const json::Value& element : value.as_array()) out.push_back(redact_config_json(element));
    return json::Value(std::move(out));
  }
  if (!value.is_object()) return value;
  json::Object out;
  for (const auto& [key, member] : value.as_object())
    out[key] = is_secret_key(key) ? json::Value(kRedacted) : redact_config_json(member);
  return json::Value(std::move(out));
}

Result<std::string> summarize_registry_index() {
  return summarize_registry_index_at(base::vault_cache_dir() / index::kDbFileName);
}

Result<std::string> summarize_registry_index_at(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  if (ec || !fs::exists(path, ec)) return std::string("(registry index not built yet)");
  auto db = base::sqlite::Connection::open_read_only(path);
  if (!db) return fail("open: " + db.error().display());
  auto by_type =
      grouped_lines(*db, "SELECT item_type, COUNT(*) FROM registry_items GROUP BY item_type ORDER BY 2 DESC");
  if (!by_type) return by_type;
  auto by_status = grouped_lines(*db, "SELECT status, COUNT(*) FROM registry_items GROUP BY status ORDER BY 2 DESC");
  if (!by_status) return by_status;
  return "### By type\n" + *by_type + "\n### By status\n" + *by_status;
}

std::optional<std::string> machine_arch() {
  utsname names{};
  if (::uname(&names) != 0) return std::nullopt;
  const std::string_view m = names.machine;
  if (m == "x86_64" || m == "amd64") return "x86_64";
  if (m == "aarch64" || m == "arm64") return "aarch64";
  if (m == "i386" || m == "i486" || m == "i586" || m == "i686") return "x86";
  return std::nullopt;
}

BundleSources daemon_bundle_sources() {
  BundleSources sources{config::load_config(), app_log_path(), daemon_log_path(), {}};
  if (sources.config) sources.index_database = base::vault_cache_dir() / index::kDbFileName;
  return sources;
}

Result<json::Value> build_bug_report_payload(std::string_view description,
                                             const std::optional<std::string>& reporter_email,
                                             const std::optional<std::string>& screenshot) {
  return build_bug_report_payload(daemon_bundle_sources(), description, reporter_email, screenshot);
}

Result<json::Value> build_bug_report_payload(const BundleSources& sources, std::string_view description,
                                             const std::optional<std::string>& reporter_email,
                                             const std::optional<std::string>& screenshot) {
  const auto& config = sources.config;
  if (!config) return fail("load config: " + config.error().display());

  const fs::path& app_log = sources.app_log;
  const fs::path& daemon_log = sources.daemon_log;
  const LogTail app_tail = read_log_tail(app_log, kBundleLogLines);
  const LogTail daemon_tail = read_log_tail(daemon_log, kBundleLogLines);
  auto line_total = [](const LogTail& t) {
    return t.outcome == LogTail::Outcome::lines ? json::Value(t.total) : json::Value();
  };

  auto summary = summarize_registry_index_at(sources.index_database);
  const std::string registry = summary ? *summary : "(couldn't read registry index: " + summary.error().message() + ")";

  auto config_json = models::app_config_to_json_value(*config);
  if (!config_json) return fail("serialize config: " + config_json.error().display());

  const std::string os_version = platform::os_version_text().value_or("unknown");
  const std::optional<std::int64_t> ram = system_ram_mb();
  const std::optional<std::string> native = machine_arch();
  const std::string commit = daemon_git_commit().value_or("unknown");

  json::Value metadata = json::Value::object();
  metadata["arch"] = kBuildArch;
  metadata["machine_arch"] = native ? json::Value(*native) : json::Value();
  metadata["git_commit"] = commit;
  metadata["git_branch"] = build_info::branch();
  metadata["daemon_crate_version"] = build_info::version();
  metadata["system_ram_mb"] = null_or(ram);
  metadata["daemon_log_tail"] = log_tail_text(daemon_tail, daemon_log);
  metadata["daemon_log_total_lines"] = line_total(daemon_tail);
  metadata["app_log_total_lines"] = line_total(app_tail);
  metadata["registry_stats_markdown"] = registry;
  metadata["rounds_progress"] = rounds_progress_text();
  metadata["sanitized_config"] = redact_config_json(*config_json);
  const bool fits = screenshot && screenshot->size() <= kScreenshotLimit;
  metadata["screenshot_jpeg_base64"] = fits ? json::Value(*screenshot) : json::Value();
  metadata["screenshot_dropped_bytes"] =
      screenshot && !fits ? json::Value(static_cast<std::uint64_t>(screenshot->size())) : json::Value();

  json::Value payload = json::Value::object();
  payload["app_version"] = app_version();
  payload["app_brand"] = "tallyfern";
  payload["git_commit"] = commit;
  payload["arch"] = kBuildArch;
  payload["os_version"] = os_version;
  payload["device_model"] = "unknown";
  payload["system_ram_mb"] = null_or(ram);
  payload["vram_mb"] = json::Value();
  payload["description"] = std::string(description);
  payload["log_excerpt"] = log_tail_text(app_tail, app_log);
  payload["install_id"] = config->install_id;
  payload["reporter_email"] = reporter_email ? json::Value(*reporter_email) : json::Value();
  payload["metadata"] = std::move(metadata);
  return payload;
}

Result<std::string> new_report_ref() {
  auto random = platform::random_bytes(16);
  if (!random) return fail(random.error().display());
  std::string out;
  for (unsigned char c : *random) out += fmt::format("{:02x}", c);
  return out;
}

std::string short_reference(std::string_view report_ref) { return std::string(report_ref.substr(0, 8)); }

void add_report_links(json::Value& payload, const std::string& report_ref,
                      const std::optional<std::string>& follows_report) {
  json::Value* metadata = payload.find("metadata");
  if (!metadata || !metadata->is_object()) return;
  (*metadata)["report_ref"] = report_ref;
  if (follows_report) (*metadata)["follows_report"] = *follows_report;
}

}  // namespace qm::daemon
