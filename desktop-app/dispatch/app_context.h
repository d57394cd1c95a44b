// What every command body can reach: the shell, the shared async runtime,
// the managed state records (one of each, created at start-up and never
// replaced), and the product this run serves. Each record guards its own
// fields; no code holds two of their locks at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "desktop-app/screen_kit/guarded_state.h"
#include "desktop-app/shell/shell.h"
#include "platform/child_process.h"
#include "platform/pty.h"

namespace qm::runtime {
class Runtime;
}

namespace qm::desktop {

enum class Answering : std::uint8_t { unknown, no, yes };

// What the daemon banner is drawn from (daemon_banner.h).
struct BannerState {
  std::optional<std::uint64_t> silent_since;  // first seen not answering
  std::uint8_t restarting = 0;                // a restart is under way
  Answering answering = Answering::unknown;   // the watchdog's last probe
};

namespace daemon {
// One field of Owned behind its own lock: read or replaced whole, the lock
// never held across a request, a wait or a sleep, and never two at once.
template <class T>
class Locked {
 public:
  T get() {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  T take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }
  // Runs `change` on the value under the lock.
  template <class F>
  auto with(F&& change) {
    std::lock_guard lock(mutex_);
    return change(value_);
  }

 private:
  std::mutex mutex_;
  T value_{};
};

struct Adopted {
  bool held = false;
  std::uint32_t pid = 0;
};

// The daemon process this copy started or adopted (daemon_link.h holds the
// operations on it). Empty at start.
struct Owned {
  // Unix seconds of recent restarts, oldest first (the watchdog prunes).
  Locked<std::vector<std::uint64_t>> restarts;
  // The daemon this copy started.
  Locked<std::shared_ptr<platform::Child>> child;
  // Since when automatic restarts are paused.
  Locked<std::optional<std::uint64_t>> paused_since;
  // A daemon that already answered and that this copy may stop.
  Locked<Adopted> adopted;
  // Held by whoever starts, stops or restarts the daemon.
  std::mutex start_lock;
  // The person stopped the daemon: no restart, no banner.
  Locked<bool> stopped_on_purpose;
  // Why the last start failed, until a start succeeds or a restart clears it.
  Locked<std::optional<std::string>> last_error;
  // What the watchdog saw of the daemon, for the banner; a lock damaged by
  // a holder that stopped part-way fails the banner command.
  GuardedState<BannerState> banner;
};
}  // namespace daemon

namespace pty {
// The one open terminal session of the sessions pane; none at start. Each
// slot has its own lock and no code holds two at once (terminal_pane.h).
struct Session {
  std::mutex fields;
  std::optional<std::string> name;
  std::mutex writer_lock;
  std::unique_ptr<platform::PtyWriter> writer;
  std::mutex master_lock;
  std::unique_ptr<platform::Pty> master;
  std::mutex child_lock;
  std::unique_ptr<platform::PtyChild> child;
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

// The state the screen families keep for the run (a pull under way, the
// last hand-over, the money round's marks): one of each type, made on first
// use and kept as long as the tables. A family reaches its own through the
// context it is handed, never through a variable of the process. A thread
// that may outlive the call holds its state by `shared`.
//
//   auto& pull = app.tables.get<PullTable>();
class StateTables {
 public:
  template <class T>
  std::shared_ptr<T> shared() {
    std::lock_guard lock(mutex_);
    std::shared_ptr<void>& slot = slots_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return std::static_pointer_cast<T>(slot);
  }
  template <class T>
  T& get() {
    return *shared<T>();
  }

 private:
  std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> slots_;
};

// Waits the context's commands keep to; a test shortens them on its own
// context.
struct Limits {
  // How long the problem report waits for the window's picture.
  std::chrono::milliseconds capture_wait{std::chrono::seconds(10)};
};

struct AppContext {
  Shell& shell;
  runtime::Runtime& runtime;
  daemon::Owned& owned;
  pty::Session& session;
  tray::Shown& shown;
  // The product whose families this run serves (edition_gate.h); tests run
  // another edition's family by naming it here.
  std::string product;
  StateTables tables{};
  Limits limits{};
};

}  // namespace qm::desktop
