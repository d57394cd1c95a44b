#include "daemon-program/cli/export_progress_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "codec/codec.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/timeline_service.h"
#include "base/atomic_write.h"

namespace qm::cli {

namespace fs = std::filesystem;

namespace {

void say_progress(const std::string& text) { std::fputs(text.c_str(), stderr); }

// What the output path names when it is there and is no file or folder (a
// device such as /dev/null, a pipe, a terminal), links followed: it is
// written into, never replaced by a file of the export.
bool names_a_stream(const fs::path& output) {
  std::error_code ec;
  const fs::file_status kind = fs::status(output, ec);
  return !ec && fs::exists(kind) && !fs::is_regular_file(kind) && !fs::is_directory(kind);
}

Result<void> write_into(const fs::path& output, std::string_view text) {
  std::FILE* file = std::fopen(output.c_str(), "we");
  if (file == nullptr) return fail(Error::from_errno(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int write_errno = errno;
  if (std::fclose(file) != 0 || !written) return fail(Error::from_errno(written ? errno : write_errno));
  return {};
}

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
  const services::TimelineData data =
      services::get_timeline_data(service, services::export_progress_query(breadcrumbs));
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
  // A file is replaced whole, so that no reader sees half an export.
  if (auto written = names_a_stream(output) ? write_into(output, text) : base::write_file_atomically(output, text);
      !written) {
    return fail(std::move(written.error()).context("Failed to write output file"));
  }
  say_progress(fmt::format("\nSuccess! Exported to: {}\n", output.string()));
  return {};
}

}  // namespace qm::cli
