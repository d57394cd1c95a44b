#include "daemon-program/cli/parse_time_logs_command.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <future>

#include "core-lib/services/config/config_service.h"
#include "platform/files.h"

namespace qm::cli {

namespace fs = std::filesystem;

namespace {

bool changed(const time_logs::Parsed& p) {
  return !p.had_previous || std::abs(p.new_minutes - p.previous_minutes) >= 0.01;
}

std::string shown_name(std::string_view path) {
  std::string name(path);
  if (name.starts_with("time-logs/")) name.erase(0, 10);
  while (name.ends_with(".md")) name.erase(name.size() - 3);
  return name;
}

Result<fs::path> notes_folder(const std::optional<fs::path>& vault) {
  if (vault) return *vault / "Notes";
  auto config = config::load_config();
  if (!config) return fail(std::move(config.error()).context("Failed to load config"));
  if (!config->quillmoor_path.empty()) return fs::path(config->quillmoor_path) / "Notes";
  if (!config->vault_path.empty()) return fs::path(config->vault_path);
  return fail("No Quillmoor folder configured. Run the app first to set up.");
}

}  // namespace

std::string time_log_run_report(const time_logs::GenerationSummary& s) {
  using time_logs::minutes_text;
  std::string out;
  if (!s.parsed.empty()) {
    out += "Tracked minutes (before -> after):\n";
    for (const time_logs::Parsed& p : s.parsed) {
      const std::string tag = p.status == "OK" ? "" : fmt::format("  [{}]", p.status);
      const std::string name = shown_name(p.source_path);
      if (!p.had_previous) {
        out += fmt::format("  {}: (new) -> {} min{}\n", name, minutes_text(p.new_minutes), tag);
      } else if (changed(p)) {
        const double diff = p.new_minutes - p.previous_minutes;
        out += fmt::format("  {}: {} -> {} min  ({}{}){}\n", name, minutes_text(p.previous_minutes),
                           minutes_text(p.new_minutes), diff > 0 ? "+" : "", minutes_text(diff), tag);
      } else {
        out += fmt::format("  {}: {} min (unchanged){}\n", name, minutes_text(p.new_minutes), tag);
      }
    }
    out += "\n";
  }
  out += fmt::format("Done!\n  Parsed:  {}\n  Skipped: {} (unchanged)\n  Total:   {}\n", s.parsed_count,
                     s.skipped_count, s.total);
  const auto changed_count = std::ranges::count_if(s.parsed, changed);
  if (changed_count > 0)
    out += fmt::format("  Changed: {} log(s) with a different tracked-minutes total\n", changed_count);
  const auto warned = std::ranges::count_if(s.parsed, [](const time_logs::Parsed& p) { return p.status != "OK"; });
  if (warned > 0) {
    out += fmt::format("  Warned:  {} log(s) did not parse cleanly:\n", warned);
    for (const time_logs::Parsed& p : s.parsed)
      if (p.status != "OK") out += fmt::format("    - {} [{}]\n", p.source_path, p.status);
  }
  if (!s.errors.empty()) {
    out += fmt::format("  Errors:  {}\n", s.errors.size());
    for (const std::string& e : s.errors) out += fmt::format("    - {}\n", e);
  }
  return out;
}

Result<void> run_parse_time_logs(const std::optional<fs::path>& vault, bool force) {
  Result<fs::path> notes = notes_folder(vault);
  if (!notes) return fail(std::move(notes.error()));
  const std::string folder_name = time_logs::time_logs_folder_setting(*notes);
  const fs::path source = *notes / folder_name;
  const fs::path output = *notes / time_logs::kParsedTimeLogsFolder;
  std::error_code ec;
  if (!fs::exists(source, ec))
    return fail(fmt::format("Time logs source directory not found: {} (configured as '{}' in Obsidian plugin settings)",
                            source.string(), folder_name));
  const double factor = time_logs::reporting_factor_setting(*notes);
  std::string header =
      fmt::format("Source:  {}\nOutput:  {}\nFactor:  {} (global default, per-file frontmatter overrides)\n",
                  source.string(), output.string(), time_logs::minutes_text(factor));
  if (force) header += "Mode:    force (re-parse all)\n";
  header += "\n";
  platform::write_standard_error(header);

  std::future<Result<time_logs::GenerationSummary>> work = std::async(
      std::launch::async, [&] { return time_logs::generate_all_time_log_data(source, output, factor, force); });
  Result<time_logs::GenerationSummary> summary;
  try {
    summary = work.get();
  } catch (const std::exception& e) {
    return fail(fmt::format("Task join error: {}", e.what()));
  }
  if (!summary) return fail(std::move(summary.error()).context("Parse error"));
  platform::write_standard_error(time_log_run_report(*summary));
  return {};
}

}  // namespace qm::cli
