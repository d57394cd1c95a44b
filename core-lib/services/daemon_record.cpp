#include "core-lib/services/daemon_record.h"

#include <mutex>

#include "base/atomic_write.h"
#include "base/log.h"
#include "codec/codec.h"
#include "core-lib/services/vault/vault_identity.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace qm::codec {

template <>
inline constexpr auto describe<services::DaemonRecord> = record<services::DaemonRecord>(
    "DaemonRecord", field(&services::DaemonRecord::vault_sync_branch, "vault_sync_branch").defaulted().omit_if_none(),
    field(&services::DaemonRecord::reconciler_sweeps, "reconciler_sweeps").defaulted().omit_if_none());

}  // namespace qm::codec

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDaemonRecordLog = "quillmoor::services::daemon_record";
constexpr std::uint64_t kDaemonRecordLimitBytes = 64 * 1024;

std::mutex& daemon_record_writer_lock() {
  static std::mutex m;
  return m;
}

std::optional<fs::path> daemon_record_file(const fs::path& vault) {
  auto dir = daemon_state_dir(vault);
  if (!dir) return std::nullopt;
  return *dir / "record.json";
}

Result<DaemonRecord> read_daemon_record_file(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return DaemonRecord{};
  auto text = platform::read_regular_file(file, kDaemonRecordLimitBytes);
  if (!text) return fail(text.error());
  return codec::read_from_text<DaemonRecord>(*text);
}

}  // namespace

std::optional<fs::path> daemon_state_dir(const fs::path& vault) {
  auto folder = platform::daemon_private_folder();
  if (!folder) return std::nullopt;
  return *folder / "daemon-state" / vault_private_key(vault);
}

DaemonRecord read_daemon_record(const fs::path& vault) {
  auto file = daemon_record_file(vault);
  if (!file) return {};
  auto record = read_daemon_record_file(*file);
  if (!record) {
    log::warn(kDaemonRecordLog, "The daemon's record {} cannot be read ({}); going on without it", file->string(),
              record.error().display());
    return {};
  }
  return std::move(*record);
}

Result<void> update_daemon_record(const fs::path& vault, const std::function<void(DaemonRecord&)>& change) {
  auto file = daemon_record_file(vault);
  if (!file) return fail("the daemon's record has no place: no configuration folder");
  std::lock_guard lock(daemon_record_writer_lock());
  // A record that cannot be read is replaced by the change alone: what it
  // held is unreadable to every later start anyway.
  DaemonRecord record = read_daemon_record_file(*file).value_or(DaemonRecord{});
  const DaemonRecord before = record;
  change(record);
  std::error_code ec;
  if (record == before && fs::is_regular_file(fs::symlink_status(*file, ec))) return {};
  if (auto made = platform::make_private_folders(file->parent_path()); !made) return fail(made.error());
  base::AtomicWriteOptions options;
  options.mode = 0600;
  return base::write_file_atomically(*file, codec::to_json_text(record, json::Layout::pretty), options);
}

}  // namespace qm::services
