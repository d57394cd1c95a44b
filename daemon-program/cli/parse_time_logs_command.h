// `parse-time-logs [PATH] [--force]`: parses every time-log note of the vault
// into its data file, as the daemon's watcher does, and reports on standard
// error how each note's tracked minutes changed. Single notes that fail do
// not fail the command; they are listed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core-lib/services/time_logs/time_log_generator.h"
#include "platform/error.h"

namespace qm::cli {

// The report printed after a run (everything after the header lines).
std::string time_log_run_report(const time_logs::GenerationSummary& summary);

Result<void> run_parse_time_logs(const std::optional<std::filesystem::path>& vault, bool force);

}  // namespace qm::cli
