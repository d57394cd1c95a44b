#include "core-lib/mcp/handlers/time_log_tool.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "codec/json_writer.h"
#include "core-lib/services/time_logs/time_log_parser.h"
#include "base/bounded_read.h"
#include "base/text.h"
#include "decisions/vault_path_guard.h"

namespace qm::mcp::handlers {

namespace fs = std::filesystem;

const std::string_view kParseTslogDescription =
    "Parses one raw time-log file and reports its status, per-day totals and entries.";

std::string system_time_zone_name() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && tz[0] != '\0') {
    std::string_view name(tz);
    if (name.starts_with(':')) name.remove_prefix(1);
    if (!name.empty()) return std::string(name);
  }
  if (auto named = base::read_bounded("/etc/timezone", base::FileKind::configuration)) {
    const std::string_view name = base::trim(*named);
    if (!name.empty()) return std::string(name);
  }
  std::error_code ec;
  const std::string target = fs::read_symlink("/etc/localtime", ec).string();
  if (const std::size_t at = target.find("zoneinfo/"); !ec && at != std::string::npos) return target.substr(at + 9);
  return "UTC";
}

ToolAnswer parse_tslog(const ToolServer& server, const models::ParseTslogParams& params) {
  const std::string zone = params.timezone.value_or(system_time_zone_name());
  // Any file the agent names is checked against the places it may open.
  std::error_code ec;
  const std::string absolute = fs::absolute(params.file_path, ec).lexically_normal().string();
  if (auto refused = decisions::guard_vault_path(ec ? params.file_path : absolute, path_guard_context(server)))
    return std::unexpected(internal_error(fmt::format("Failed to read file '{}': {}", params.file_path, *refused)));
  auto text = base::read_bounded(params.file_path, base::FileKind::data);
  if (!text) {
    return std::unexpected(
        internal_error(fmt::format("Failed to read file '{}': {}", params.file_path, text.error().display())));
  }
  auto parser = time_logs::TimeLogParser::create();
  if (!parser) return std::unexpected(internal_error("Failed to init parser: " + parser.error().display()));
  auto parsed = parser->parse_time_log(*text, zone);
  if (!parsed) return std::unexpected(internal_error("Parse failed: " + parsed.error().display()));

  std::map<std::string, std::pair<double, double>> days;
  json::Array entries;
  for (const auto& entry : parsed->entries) {
    auto& [hours, rounded] = days[entry.date];
    hours += entry.hours;
    rounded += entry.hours_rounded;
    entries.push_back(time_logs::entry_value(entry));
  }
  std::string per_day;
  for (const auto& [date, sums] : days) {
    if (!per_day.empty()) per_day += '\n';
    per_day += fmt::format("  {}: {:.2f}h tracked, {:.2f}h rounded", date, sums.first, sums.second);
  }
  const auto& meta = parsed->metadata;
  return reply(fmt::format(
      "## Parse Result: {}\nStatus: {} | Entries: {} | Sessions: {} | Errors: {}\nTotal hours: {:.2f} (tracked) \n"
      "Date range: {} to {}\n\n### Per-Day Summary\n{}\n\n### Entries (JSON)\n```json\n{}\n```",
      params.file_path, parsed->status, parsed->entries.size(), meta.session_count, parsed->error_count,
      meta.total_hours, meta.oldest_timestamp.value_or("?"), meta.most_recent_timestamp.value_or("?"), per_day,
      pretty_json(json::Value(std::move(entries)))));
}

}  // namespace qm::mcp::handlers
