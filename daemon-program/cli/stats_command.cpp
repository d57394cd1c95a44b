#include "daemon-program/cli/stats_command.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/core.h>

#include "codec/codec.h"
#include "core-lib/daemon/one_per_vault.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/reader_lease.h"
#include "core-lib/services/registry_index/rebuild.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/stats.h"
#include "base/text.h"
#include "core/models/vault_layout.h"
#include "platform/files.h"

namespace qm::cli {

std::string stats_json(const StatsReport& report) {
  // Built as a JSON value, so every object lists its keys in byte order.
  return json::to_text(codec::to_json_value(report), json::Layout::pretty) + "\n";
}

std::string stats_text(const StatsReport& r) {
  std::string out = fmt::format(
      "Registry Index Statistics\n=========================\nRegistry path: {}\nIndex path: {}\n\nItem Counts:\n"
      "  Photos:      {}\n  Videos:      {}\n  Voice Memos: {}\n  Time Entries:{}\n  Total:       {}\n\n"
      "Year Bands (Progress Through Time):\n",
      r.registry_path, r.index_path, r.counts.photos, r.counts.videos, r.counts.voice_memos, r.counts.time_entries,
      r.counts.total);
  for (const StatsYearBand& b : r.year_bands)
    out += fmt::format("  {}: {} / {} ({:.0f}%)\n", b.year, b.processed_assets, b.total_assets, b.percent_complete);
  return out;
}

namespace {

// How long a read waits out the daemon's writes before it gives up.
constexpr std::chrono::seconds kReadBusyTimeout{5};

StatsReport report_of(const std::filesystem::path& registry, const index::ItemTypeCounts& counts,
                      const std::vector<index::YearBand>& bands) {
  StatsReport report;
  report.registry_path = base::lossy_utf8(registry.native());
  report.index_path = base::lossy_utf8(index::registry_index_db_path().native());
  report.counts = {counts.photos, counts.videos, counts.voice_memos, counts.time_entries,
                   counts.photos + counts.videos + counts.voice_memos + counts.time_entries};
  for (const index::YearBand& b : bands) {
    const double percent = b.total_assets == 0 ? 0.0 : std::round(100.0 * b.processed_assets / b.total_assets);
    report.year_bands.push_back(
        {b.year, b.total_assets, b.processed_assets, b.total_photos, b.total_videos, b.total_voice_memos, percent});
  }
  return report;
}

}  // namespace

Result<StatsReport> read_stats_report() {
  auto config = config::load_config();
  if (!config) return fail(std::move(config.error()).context("Failed to load config"));
  // Nothing names a vault: none was made yet on this machine.
  if (config->quillmoor_path.empty() && config->vault_path.empty() && !config->registry_path_override)
    return fail(std::string(kNoVaultYet));
  const std::filesystem::path registry = models::registry_dir(*config);
  std::error_code ec;
  const auto status = std::filesystem::status(registry, ec);
  if (ec || !std::filesystem::exists(status))
    return fail(fmt::format("Registry path not found: {}", base::lossy_utf8(registry.native())));

  // A daemon that runs on this vault has the index file open and recovers a
  // damaged one its own way: moved aside from here, the file and its
  // write-ahead log would go from under it.
  const auto daemon = daemon::vault_daemon_running(base::vault_cache_dir() / daemon::kVaultDaemonLockName);
  const std::filesystem::path db_path = index::registry_index_db_path();
  // The daemon learns of the damage from here (it may not have met it
  // itself), so the words that it recovers the file hold.
  const auto told_left = [&] {
    return fail(fmt::format(kIndexLeftToTheDaemon, base::lossy_utf8(db_path.native()), *daemon));
  };
  const auto left_to_the_daemon = [&] {
    if (const auto file = platform::file_id(db_path)) (void)index::report_index_damage(db_path, *file);
    return told_left();
  };
  // With the daemon running, its index is read as every reader outside it
  // reads it: read-only, following a rebuild that swaps a fresh file in
  // rather than failing on the file it replaced. Damage met there is told
  // to the daemon when the connection closes.
  // An index that holds none of the vault's rows until its rebuild (one
  // just made, or made anew after its damage) is never read as the vault:
  // with the daemon running, the daemon is building it.
  const auto being_rebuilt = [] { return fail(std::string(index::kIndexBeingRebuiltText)); };
  const bool present = std::filesystem::exists(std::filesystem::symlink_status(db_path, ec));
  if (daemon && !present) return being_rebuilt();
  if (daemon) {
    const std::optional<platform::FileId> seen = platform::file_id(db_path);
    auto db = index::open_read_only_once(
        db_path, [](index::Connection& fresh) { return fresh.set_busy_timeout(kReadBusyTimeout); });
    if (!db && db.error().message() == index::kIndexBeingRebuiltText) return being_rebuilt();
    // The file looked at was set aside before the open reached it: the
    // daemon is putting its new one in place.
    if (!db && platform::file_id(db_path) != seen) return being_rebuilt();
    if (!db) return fail(std::move(db.error()).context("Failed to open registry index"));
    const auto damaged = [](const Error& e) { return e.message() == index::kDamagedIndexText; };
    auto counts = index::registry_item_counts(*db);
    if (!counts && damaged(counts.error())) return told_left();
    if (!counts) return fail(std::move(counts.error()).context("Failed to get counts"));
    auto bands = index::registry_stats(*db, std::nullopt);
    if (!bands && damaged(bands.error())) return told_left();
    if (!bands) return fail(std::move(bands.error()).context("Failed to get year bands"));
    return report_of(registry, *counts, *bands);
  }
  auto index = index::open_registry_index(
      registry, daemon ? index::DamagedAtOpen::left_as_it_is : index::DamagedAtOpen::set_aside);
  if (!index && daemon && index.error().message() == index::kDamagedIndexLeftText) return left_to_the_daemon();
  if (!index) return fail(std::move(index.error()).context("Failed to open registry index"));
  // With no daemon, an index that waits for its rebuild is rebuilt here
  // first, its progress on standard error; the report then tells the vault.
  if (index::needs_rebuild(**index)) {
    if (daemon) return being_rebuilt();
    platform::write_standard_error("The vault's index is rebuilt from your notes first...\n");
    auto built = index::rebuild_registry_index(**index, [](std::uint32_t, std::string_view message) {
      platform::write_standard_error(fmt::format("  {}\n", message));
    });
    if (!built) return fail(std::move(built.error()).context("Failed to rebuild registry index"));
  }
  const auto damage_met = [&] { return daemon && (*index)->lock()->damage_seen(); };
  auto counts = index::registry_item_counts(**index);
  if (!counts && damage_met()) return left_to_the_daemon();
  if (!counts) return fail(std::move(counts.error()).context("Failed to get counts"));
  auto bands = index::registry_stats(**index, std::nullopt);
  if (!bands && damage_met()) return left_to_the_daemon();
  if (!bands) return fail(std::move(bands.error()).context("Failed to get year bands"));
  return report_of(registry, *counts, *bands);
}

}  // namespace qm::cli
