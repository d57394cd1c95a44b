#include "core-lib/services/round_permissions/ledger.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>

#include "codec/codec.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/round_places.h"

namespace qm::services::round_permissions {

namespace fs = std::filesystem;

fs::path round_permission_ledger_path(const fs::path& vault) { return base::vault_config_dir(vault) / kLedgerFileName; }

fs::path hook_drop_folder(const fs::path& vault) { return base::vault_config_dir(vault) / kHookDropFolderName; }

fs::path refused_log_path(const fs::path& vault) { return hook_drop_folder(vault) / kRefusedLogFileName; }

fs::path legacy_refused_log_path(const fs::path& vault) { return base::vault_config_dir(vault) / kRefusedLogFileName; }

fs::path round_refused_log_path(const fs::path& vault, std::string_view round) {
  return hook_drop_folder(vault) / std::string(round) / kRefusedLogFileName;
}

bool refused_requests_waiting(const fs::path& vault) {
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(refused_log_path(vault), ec)) ||
      fs::is_regular_file(fs::symlink_status(legacy_refused_log_path(vault), ec)))
    return true;
  bool waiting = false;
  for (const base::RoundFolder& own : base::round_folders(hook_drop_folder(vault))) {
    if (fs::exists(fs::symlink_status(own.folder / kRefusedLogFileName, ec)))
      waiting = true;
    else
      base::remove_round_folder_when_done(own.folder);
  }
  return waiting;
}

Result<Ledger> load_round_permission_ledger(const fs::path& vault) {
  const fs::path path = round_permission_ledger_path(vault);
  auto text = base::read_bounded(path, base::FileKind::data);
  if (!text) {
    if (text.error().os_error() == ENOENT) return Ledger{};
    return fail(std::move(text).error().context("cannot read " + base::display_path(path)));
  }
  auto ledger = codec::read_from_text<Ledger>(*text);
  if (!ledger) return fail(std::move(ledger).error().context(base::display_path(path) + " is not readable"));
  return std::move(*ledger);
}

std::string ledger_text(const Ledger& ledger) { return codec::to_json_text(ledger, json::Layout::pretty) + "\n"; }

Result<void> save_round_permission_ledger(const fs::path& vault, const Ledger& ledger) {
  return replace_file_atomically(round_permission_ledger_path(vault), ledger_text(ledger));
}

Result<void> replace_file_atomically(const fs::path& target, std::string_view bytes) {
  if (target.has_parent_path()) {
    if (auto made = base::create_folders(target.parent_path()); !made) {
      return fail(std::move(made).error().context("cannot create " + base::display_path(target.parent_path())));
    }
  }
  if (auto written = base::write_file_atomically(target, bytes); !written) {
    return fail(std::move(written).error().context("cannot replace " + base::display_path(target)));
  }
  return {};
}

Result<platform::FolderLock> lock_round_permissions(const fs::path& vault) {
  // The agent's settings folder: both files it guards are changed under it,
  // and nothing else in the system locks it.
  const fs::path folder = vault / ".claude";
  if (auto made = base::create_folders(folder); !made) {
    return fail(std::move(made).error().context("cannot create " + base::display_path(folder)));
  }
  return platform::FolderLock::acquire(folder);
}

std::string utc_now_text() { return base::now_utc_seconds_text(); }

void remove_entries(std::vector<Entry>& list, std::string_view card) {
  std::erase_if(list, [&](const Entry& e) { return e.card == card; });
}

}  // namespace qm::services::round_permissions
