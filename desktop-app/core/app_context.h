// What every command body can reach: the shell, the shared async runtime,
// the managed state records (one of each, created at start-up and never
// replaced), and the product this run serves. Each record guards its own
// fields; no code holds two of their locks at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop-app/shell/shell.h"

namespace qm::runtime {
class Runtime;
}

namespace qm::desktop {

namespace daemon {
// The daemon process this copy started or adopted. Its start and watch
// logic belongs to the daemon link; until then it holds nothing.
struct Owned {
  std::mutex start_lock;
  std::mutex fields;
  std::optional<std::int64_t> pid;
  std::optional<std::string> last_error;
};
}  // namespace daemon

namespace pty {
// The one open terminal session of the sessions pane; none at start.
struct Session {
  std::mutex fields;
  std::optional<std::string> name;
};
}  // namespace pty

namespace tray {
// One vault row of the tray menu: "vault-primary", or "vault:" and the
// copy's vault path as its window record gives it.
struct VaultItem {
  std::string id;
  std::string label;
  friend bool operator==(const VaultItem&, const VaultItem&) = default;
};

// The menu's update item: its text and whether it can be chosen.
struct UpdateItem {
  std::string text;
  bool enabled = false;
  friend bool operator==(const UpdateItem&, const UpdateItem&) = default;
};

// What the tray shows; nothing at start. Each field has its own lock.
struct Shown {
  std::mutex status_lock;
  // Never sent (outer none), no status line (inner none), or the line.
  std::optional<std::optional<std::string>> status;
  std::mutex vaults_lock;
  std::vector<VaultItem> vaults;
  // Set once at start-up by the self-update service.
  std::mutex update_lock;
  std::optional<UpdateItem> update;
  std::mutex badge_lock;
  std::optional<std::uint32_t> badge;
};
}  // namespace tray

struct AppContext {
  Shell& shell;
  runtime::Runtime& runtime;
  daemon::Owned& owned;
  pty::Session& session;
  tray::Shown& shown;
  // The product whose families this run serves (edition_gate.h); tests run
  // another edition's family by naming it here.
  std::string product;
};

}  // namespace qm::desktop
