// `export-progress [PATH] -o FILE [-a ASSETS]`: writes the vault's Progress
// Through Time data (every timeline item, the processing counters and the
// year bands) to a JSON file, straight from the vault's index and files, no
// daemon needed. Progress goes to standard error; the data only to the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace qm::cli {

Result<void> run_export_progress(const std::optional<std::filesystem::path>& vault, const std::filesystem::path& output,
                                 const std::vector<std::string>& assets);

}  // namespace qm::cli
