#include "daemon-program/cli/export_progress_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "core-lib/codec/codec.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/timeline_service.h"
#include "core-lib/utils/atomic_write.h"

namespace qm::cli {

namespace fs = std::filesystem;

namespace {

void say_progress(const std::string& text) { std::fputs(text.c_str(), stderr); }

struct VaultFolders {
  fs::path registry;
  fs::path notes;
};

Result<VaultFolders> vault_folders(const std::optional<fs::path>& vault) {
  if (vault) return VaultFolders{*vault / "Registry", *vault / "Notes"};
  auto config = config::load_config();
  if (!config) return fail(std::move(config.error()).context("Failed to load config"));
  if (!config->quillmoor_path.empty()) {
    const fs::path root(config->quillmoor_path);
    return VaultFolders{root / "Registry", root / "Notes"};
  }
  if (!config->vault_path.empty()) {
    const fs::path root(config->vault_path);
    return VaultFolders{root / "life-assets", root};
  }
  return fail("No Quillmoor folder configured. Run the app first to set up.");
}

}  // namespace

Result<void> run_export_progress(const std::optional<fs::path>& vault, const fs::path& output,
                                 const std::vector<std::string>& assets) {
  say_progress("Exporting Progress Through Time data...\n");
  std::string listed;
  for (const std::string& a : assets) listed += fmt::format("{}\"{}\"", listed.empty() ? "" : ", ", a);
  say_progress(fmt::format("Assets: [{}]\n", listed));
  say_progress(fmt::format("Output: {}\n", output.string()));
  auto folders = vault_folders(vault);
  if (!folders) return fail(std::move(folders.error()));
  say_progress(fmt::format("Registry: {}\n", folders->registry.string()));
  say_progress(fmt::format("Notes: {}\n", folders->notes.string()));
  std::error_code ec;
  (void)fs::status(folders->registry, ec);
  if (ec) return fail(fmt::format("Registry path not found: {}", folders->registry.string()));

  services::TimelineService service(folders->registry, folders->notes, std::nullopt);
  say_progress("Loading timeline data...\n");
  const bool breadcrumbs = std::find(assets.begin(), assets.end(), "breadcrumbs") != assets.end();
  const services::TimelineData data = services::get_timeline_data(service, services::export_progress_query(breadcrumbs));
  const services::TimelineStats& s = data.stats;
  say_progress("Timeline data loaded:\n");
  say_progress(fmt::format("  - Items: {}\n", data.items.size()));
  say_progress(fmt::format("  - Total count: {}\n", data.total_count));
  say_progress(fmt::format("  - Year bands: {}\n", s.year_bands.size()));
  say_progress(fmt::format("  - Photos: {} / {}\n", s.photos_processed, s.photos_total));
  say_progress(fmt::format("  - Voice memos: {} / {}\n", s.voice_memos_processed, s.voice_memos_total));
  say_progress(fmt::format("  - Videos: {} / {}\n", s.videos_processed, s.videos_total));

  const std::string text = codec::to_json_text(data, json::Layout::pretty);
  // The file is replaced whole; its folder must already exist.
  const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  if (!fs::is_directory(folder, ec)) {
    return fail(Error(fmt::format("no folder {}", folder.string())).context("Failed to write output file"));
  }
  if (auto written = utils::write_file_atomically(output, text); !written) {
    return fail(std::move(written.error()).context("Failed to write output file"));
  }
  say_progress(fmt::format("\nSuccess! Exported to: {}\n", output.string()));
  return {};
}

}  // namespace qm::cli
