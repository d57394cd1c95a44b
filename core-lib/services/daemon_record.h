// The daemon's own record of its state for one vault, kept where no round
// can write (the daemon's private folder, under the vault's key), replaced
// whole at each change so that a kill leaves the old record or the new.
//
//   auto record = read_daemon_record(vault);            // none kept yet: an empty record
//   update_daemon_record(vault, [](DaemonRecord& r) { r.vault_sync_branch = "main"; });
//
// Rules: one member a concern, each optional, so that a record written by
// an older build still reads; members it does not know are kept by no one,
// so each writer goes through update_daemon_record (read, change, replace,
// one writer of this process at a time). Blocking.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/error.h"

namespace qm::services {

struct DaemonRecord {
  // The branch vault sync commits onto: the one checked out when it first
  // ran on this vault.
  std::optional<std::string> vault_sync_branch;
  // The reconciler's sweeps begun on this vault, over every start.
  std::optional<std::uint64_t> reconciler_sweeps;
  friend bool operator==(const DaemonRecord&, const DaemonRecord&) = default;
};

// <private folder>/daemon-state/<vault key>: this record and the daemon's
// other lists of the vault's state; none without a configuration folder.
std::optional<std::filesystem::path> daemon_state_dir(const std::filesystem::path& vault);

// The kept record; an empty one when none is kept or it cannot be read
// (the reason then logged once).
DaemonRecord read_daemon_record(const std::filesystem::path& vault);
Result<void> update_daemon_record(const std::filesystem::path& vault, const std::function<void(DaemonRecord&)>& change);

}  // namespace qm::services
