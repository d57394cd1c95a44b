#include "desktop-app/daemon_link/watchdog.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include <poll.h>
#include <pthread.h>

#include "base/http_client.h"
#include "core-lib/services/vault/vault_paths.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_banner.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/daemon_link.h"
#include "desktop-app/daemon_link/vault_life.h"
#include "desktop-app/screen_kit/time_stamps.h"
#include "platform/error.h"
#include "platform/file_lock.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace qm::desktop::watchdog {

EngineState engine_state_of(const DaemonProbe& probe) {
  if (std::holds_alternative<NoPortFile>(probe)) return EngineState::checking;
  if (std::holds_alternative<StatusFailed>(probe)) return EngineState::stopped;
  const DaemonReading& r = std::get<DaemonReading>(probe);
  if (r.stalled) return EngineState::stalled;
  if (r.processing_active || r.pending_items > 0) return EngineState::working;
  return EngineState::idle;
}

std::uint32_t pending_items_of(const DaemonProbe& probe) {
  if (const auto* r = std::get_if<DaemonReading>(&probe)) return r->pending_items;
  return 0;
}

bool probe_answered(const DaemonProbe& probe) { return std::holds_alternative<DaemonReading>(probe); }

std::size_t prune_restart_times(daemon::Owned& owned, std::uint64_t now) {
  return owned.restarts.with([now](std::vector<std::uint64_t>& times) {
    std::erase_if(times, [now](std::uint64_t t) { return now > t && now - t > kRestartWindowSecs; });
    return times.size();
  });
}

namespace {

enum class Decision { none, pause, restart };

// The restart rule; first match wins.
Decision decide_restart(WatchdogHost& host, bool vault, bool answered, std::size_t recent, std::uint64_t now) {
  if (host.stopped_by_person() || !vault || answered) return Decision::none;
  // Another daemon holds the vault (a start beside the window): left to
  // run; once it ends, the next pass starts this copy's own again.
  if (host.another_daemon_serves()) return Decision::none;
  const std::optional<std::uint64_t> paused = daemon_paused_since(host.owned());
  if (paused && (now < *paused || now - *paused <= kPauseSecs)) return Decision::none;
  if (!paused && recent > kRestartLimit) return Decision::pause;
  return Decision::restart;
}

struct Seen {
  EngineState state;
  std::uint32_t pending;
};
Seen seen_in(const DaemonProbe& probe) { return {engine_state_of(probe), pending_items_of(probe)}; }

// Runs the restart under the guard; what it leaves, or none when the guard
// was busy and nothing ran. A daemon that had answered and ended (or another
// one's run beside the window) is started again without counting towards
// the limit: the limit is for daemons that cannot start or keep failing.
std::optional<Seen> restart_daemon(WatchdogHost& host, std::uint64_t now, WaitEnd why) {
  daemon::Owned& owned = host.owned();
  if (daemon_paused_since(owned)) clear_daemon_restarts(owned);
  if (!host.try_restart_guard()) return std::nullopt;
  const bool ended = why == WaitEnd::daemon_ended;
  if (!ended) record_daemon_restart(owned, now);
  if (host.daemon_is_ours()) host.stop_owned_daemon();
  host.banner_restarting(true);
  auto started = host.ensure_daemon();
  host.banner_restarting(false);
  Seen seen{EngineState::stopped, 0};
  if (!started) {
    host.log(std::string(kWouldNotStartText) + started.error().display());
  } else {
    host.log(ended ? kEndedText : kRestartedText);
    // The banner, like the status line, takes what the new daemon says: the
    // pass's first probe saw the old one silent and is no longer true.
    const DaemonProbe after = host.probe();
    host.banner_saw(probe_answered(after), host.now());
    seen = seen_in(after);
  }
  host.release_restart_guard();
  return seen;
}

std::string folder_name_of(const fs::path& path) {
  fs::path p = path;
  if (!p.empty() && !p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

// The open questions of each vault, counted once in a pass: the tray's
// items and the badge both show them.
class PassCounts {
 public:
  explicit PassCounts(WatchdogHost& host) : host_(host) {}
  std::uint64_t of(const fs::path& vault) {
    auto [at, fresh] = counts_.try_emplace(vault.native(), 0);
    if (fresh) at->second = host_.open_questions(vault);
    return at->second;
  }

 private:
  WatchdogHost& host_;
  std::map<std::string, std::uint64_t> counts_;
};

std::vector<tray::VaultItem> vault_items(WatchdogHost& host, PassCounts& counts, EngineState state) {
  std::vector<tray::VaultItem> items;
  const fs::path primary = host.primary_vault();
  items.push_back(
      {"vault-primary", host.vault_label(folder_name_of(primary), counts.of(primary), state != EngineState::stopped)});
  for (const RunningCopy& copy : host.other_running_copies()) {
    items.push_back({"vault:" + copy.vault.string(),
                     host.vault_label(folder_name_of(copy.vault), counts.of(copy.vault), host.copy_answers(copy))});
  }
  return items;
}

// Held from a badge's count to its post: a pass's count and a count between
// passes, made on two threads, never post in the other order.
std::mutex& badge_counting() {
  static std::mutex lock;
  return lock;
}

bool post_badge_if_changed(WatchdogHost& host, PassCounts& counts) {
  std::uint64_t total = counts.of(host.primary_vault()) + host.answers_to_confirm();
  for (const RunningCopy& copy : host.other_running_copies()) {
    if (!host.is_demo_household(copy.vault)) total += counts.of(copy.vault);
  }
  const auto shown_total = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
  {
    tray::Shown& shown = host.tray();
    std::lock_guard badge(shown.badge_lock);
    if (shown.badge == shown_total) return false;
    shown.badge = shown_total;
  }
  host.post_badge(shown_total);
  return true;
}

bool post_tray_if_changed(WatchdogHost& host, TrayRefresh refresh) {
  tray::Shown& shown = host.tray();
  {
    // The status lock, then the vaults lock, held together; the event loop
    // takes them one at a time.
    std::lock_guard status(shown.status_lock);
    std::lock_guard vaults(shown.vaults_lock);
    const bool changed = !shown.status.has_value() || *shown.status != refresh.status || shown.vaults != refresh.vaults;
    if (!changed) return false;
    shown.status = refresh.status;
    shown.vaults = refresh.vaults;
  }
  host.post_tray(std::move(refresh));
  return true;
}

}  // namespace

PassOutcome run_pass(WatchdogHost& host, WaitEnd why) {
  PassOutcome out;
  DaemonProbe probe = host.probe();
  const bool vault = host.vault_is_ours();
  // A daemon of this copy's that is slow to answer (busy at its start) is
  // asked once more, patiently, before it is taken for stuck and stopped.
  if (!probe_answered(probe) && vault && host.daemon_is_ours()) probe = host.probe_patiently();
  const bool answered = probe_answered(probe);
  const std::uint64_t now = host.now();
  if (vault) host.banner_saw(answered, now);
  const std::size_t recent = prune_restart_times(host.owned(), now);

  std::optional<Seen> restarted;
  switch (decide_restart(host, vault, answered, recent, now)) {
    case Decision::none:
      break;
    case Decision::pause:
      host.owned().paused_since.set(now);
      host.log(kPausingText);
      out.paused_now = true;
      break;
    case Decision::restart:
      restarted = restart_daemon(host, now, why);
      out.restarted = restarted.has_value();
      break;
  }
  // After a restart the state and its count come from the second probe.
  const Seen seen = restarted.value_or(seen_in(probe));
  out.state = seen.state;
  const std::uint32_t pending = seen.pending;

  TrayRefresh refresh;
  refresh.status = host.status_words(out.state, pending);
  refresh.state = out.state;
  refresh.pending_items = pending;
  // The rows and the badge posted under the count lock, from one count: a
  // count between passes never posts between them, nor before them.
  std::lock_guard counting(badge_counting());
  PassCounts counts(host);
  refresh.vaults = vault_items(host, counts, out.state);
  out.badge_posted = post_badge_if_changed(host, counts);
  host.last_pass = refresh;
  out.tray_posted = post_tray_if_changed(host, std::move(refresh));
  return out;
}

bool recount_badge(WatchdogHost& host) {
  std::lock_guard counting(badge_counting());
  PassCounts counts(host);
  // The rows show counts too: counted again with the badge, never left at
  // what the last pass found before a burst of cards.
  if (host.last_pass) {
    TrayRefresh refresh = *host.last_pass;
    refresh.vaults = vault_items(host, counts, refresh.state);
    host.last_pass->vaults = refresh.vaults;
    post_tray_if_changed(host, std::move(refresh));
  }
  return post_badge_if_changed(host, counts);
}

namespace {

// The recounts note_cards_changed tells: the newest made, while it lives.
struct Told {
  std::mutex lock;
  BadgeRecounts* recounts = nullptr;
};
Told& told() {
  static Told t;
  return t;
}

}  // namespace

BadgeRecounts::BadgeRecounts(std::shared_ptr<WatchdogHost> host, std::chrono::milliseconds gather)
    : host_(std::move(host)), gather_(gather), thread_([this] { loop(); }) {
  std::lock_guard hold(told().lock);
  told().recounts = this;
}

BadgeRecounts::~BadgeRecounts() {
  {
    std::lock_guard hold(told().lock);
    if (told().recounts == this) told().recounts = nullptr;
  }
  {
    std::lock_guard hold(lock_);
    stop_ = true;
  }
  woken_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BadgeRecounts::cards_changed() {
  {
    std::lock_guard hold(lock_);
    noted_ = true;
  }
  woken_.notify_all();
}

std::uint64_t BadgeRecounts::counts() const {
  std::lock_guard hold(lock_);
  return counts_;
}

void BadgeRecounts::loop() {
  ::pthread_setname_np(::pthread_self(), "badge-recount");
  std::unique_lock hold(lock_);
  for (;;) {
    woken_.wait(hold, [this] { return noted_ || stop_; });
    // The words of the rest of the burst come meanwhile.
    if (woken_.wait_for(hold, gather_, [this] { return stop_; })) return;
    noted_ = false;
    hold.unlock();
    recount_badge(*host_);
    hold.lock();
    ++counts_;
  }
}

void note_cards_changed() {
  std::lock_guard hold(told().lock);
  if (told().recounts != nullptr) told().recounts->cards_changed();
}

std::thread read_cards_ahead(std::shared_ptr<WatchdogHost> host) {
  return std::thread([host = std::move(host)] {
    ::pthread_setname_np(::pthread_self(), "cards-ahead");
    // Counted as the badge counts them, and shown: cards already waiting
    // at the start show at once, not from the first pass on.
    (void)recount_badge(*host);
  });
}

void daemon_watchdog(WatchdogHost& host) {
  for (auto why = host.wait_for_daemon(kFirstPassDelay); why; why = host.wait_for_daemon(kPassPeriod))
    run_pass(host, *why);
}

std::uint64_t LiveWatchdogHost::now() { return unix_now_secs(); }

bool LiveWatchdogHost::sleep_for(std::chrono::seconds period) {
  std::this_thread::sleep_for(period);
  return true;
}

DaemonProbe LiveWatchdogHost::probe() { return probe_vault_daemon(); }
DaemonProbe LiveWatchdogHost::probe_patiently() { return probe_vault_daemon(kPatientProbe); }

namespace {

// How often a wait looks for a daemon to watch while none serves the vault,
// or for the one that serves it to answer.
constexpr std::chrono::milliseconds kHolderLook{250};
// A daemon starting over another one tries the lock every 50 ms once that
// one has ended (core-lib/daemon/one_per_vault.cpp): three tries' time.
constexpr std::chrono::milliseconds kTakeOverTurn{150};

// Waits up to `limit` for the process to end; true when it has.
bool ends_within(const platform::ProcessHandle& process, std::chrono::milliseconds limit) {
  pollfd end{.fd = process.fd(), .events = POLLIN, .revents = 0};
  const int ms = static_cast<int>(std::clamp<std::int64_t>(limit.count(), 0, 60'000));
  return ::poll(&end, 1, ms) > 0 || process.has_exited();
}

// The process whose /status answer names it answers as the vault's daemon.
bool answers_as(std::int64_t pid) {
  const auto port = app_read_daemon_port(vault_root_dir());
  if (!port) return false;
  auto status = daemon_status_on(*port);
  return status && status_pid(*status) == static_cast<std::uint32_t>(pid);
}

// The last pass saw the vault's daemon answer.
bool last_seen_answering(daemon::Owned& owned) {
  auto held = owned.banner.lock();
  return !held.damaged() && held->answering == Answering::yes;
}

}  // namespace

// The wait holds a handle on the process that holds the vault's lock: the
// kernel tells its end, however it comes (a kill, a crash, another daemon
// taking the vault's place), with nothing to miss between two looks.
std::optional<WaitEnd> LiveWatchdogHost::wait_for_daemon(std::chrono::seconds period) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + period;
  auto left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()); };
  bool first_look = true;
  while (left().count() > 0) {
    auto holder = vault_daemon_holder();
    if (!holder) {
      // The daemon the pass before saw serving (answering, or another
      // one holding the vault) ended before this wait could hold it: its
      // end is told now, not a period later. Told once: until a daemon
      // serves again, later waits wait.
      if (first_look && (held_at_pass_ || (!end_told_ && last_seen_answering(owned_)))) {
        held_at_pass_ = false;
        end_told_ = true;
        return WaitEnd::daemon_ended;
      }
      first_look = false;
      std::this_thread::sleep_for(std::min(left(), kHolderLook));
      continue;
    }
    first_look = false;
    end_told_ = false;
    const std::int64_t pid = holder->pid();
    const bool own =
        pid == owned_daemon_pid(owned_).pid || (owned_.adopted.get().held && owned_.adopted.get().pid == pid);
    // A daemon of this copy's that has not answered yet is watched until it
    // does: one that ends before then failed at its start, and counts.
    bool answered = !own || answers_as(pid);
    while (!answered && left().count() > 0) {
      if (ends_within(*holder, std::min(left(), kHolderLook))) return WaitEnd::silent_ended;
      answered = answers_as(pid);
    }
    if (ends_within(*holder, left())) {
      // A start that stopped it to take the vault (`daemon --once`) takes
      // the lock within its next try: the pass after this looks once that
      // has had its turn, and leaves that start to run.
      std::this_thread::sleep_for(kTakeOverTurn);
      return WaitEnd::daemon_ended;
    }
  }
  return WaitEnd::period;
}

bool LiveWatchdogHost::another_daemon_serves() {
  const auto holder = vault_daemon_holder();
  bool another = false;
  if (holder) {
    const std::int64_t pid = holder->pid();
    const daemon::Adopted adopted = owned_.adopted.get();
    another = pid != owned_daemon_pid(owned_).pid && !(adopted.held && adopted.pid == pid);
  } else {
    // None named, yet the lock may be held: by a daemon that has just taken
    // it and not written its id yet (a start that stopped this copy's own
    // to take its place). Taken and let go at once when free.
    auto taken = platform::FileLock::try_acquire(vault_daemon_lock_path());
    another = taken && !taken->has_value();
  }
  held_at_pass_ = another;
  return another;
}
// Only a ready vault is watched and restarted: the states that are not are
// the window's to tell (a folder not the app's, gone, read-only, full).
bool LiveWatchdogHost::vault_is_ours() { return daemon_may_start(look_at_open_vault().life); }
bool LiveWatchdogHost::stopped_by_person() { return daemon_flag(owned_); }
bool LiveWatchdogHost::try_restart_guard() {
  guard_ = try_start_lock(owned_);
  return guard_.owns_lock();
}
void LiveWatchdogHost::release_restart_guard() {
  if (guard_.owns_lock()) guard_.unlock();
}
bool LiveWatchdogHost::daemon_is_ours() { return desktop::daemon_is_ours(owned_); }
void LiveWatchdogHost::stop_owned_daemon() { desktop::stop_owned_daemon(owned_); }
qm::Result<void> LiveWatchdogHost::ensure_daemon() {
  auto facts = desktop::ensure_daemon(owned_);
  if (!facts) return qm::fail(facts.error());
  return {};
}
void LiveWatchdogHost::banner_saw(bool answered, std::uint64_t at) { banner_state_observe(owned_, answered, at); }
void LiveWatchdogHost::banner_restarting(bool restarting) { banner_state_set(owned_, restarting ? 1 : 0); }
fs::path LiveWatchdogHost::primary_vault() { return home_product_dir(); }
std::vector<RunningCopy> LiveWatchdogHost::other_running_copies() {
  return hooks_.other_running_copies ? hooks_.other_running_copies() : std::vector<RunningCopy>{};
}
bool LiveWatchdogHost::copy_answers(const RunningCopy& copy) { return vault_daemon_answers(copy.vault); }
std::uint64_t LiveWatchdogHost::open_questions(const fs::path& vault) {
  return hooks_.open_questions ? hooks_.open_questions(vault) : 0;
}
std::uint64_t LiveWatchdogHost::answers_to_confirm() {
  return hooks_.answers_to_confirm ? hooks_.answers_to_confirm() : 0;
}
bool LiveWatchdogHost::is_demo_household(const fs::path& vault) { return watchdog::is_demo_household(vault); }
std::optional<std::string> LiveWatchdogHost::status_words(EngineState state, std::uint32_t pending) {
  return hooks_.status_words ? hooks_.status_words(state, pending) : std::nullopt;
}
std::string LiveWatchdogHost::vault_label(std::string_view name, std::uint64_t open, bool answering) {
  return hooks_.vault_label ? hooks_.vault_label(name, open, answering) : std::string(name);
}
void LiveWatchdogHost::post_badge(std::uint32_t total) {
  if (hooks_.post_badge) hooks_.post_badge(total);
}
void LiveWatchdogHost::post_tray(TrayRefresh refresh) {
  if (hooks_.post_tray) hooks_.post_tray(std::move(refresh));
}
void LiveWatchdogHost::log(std::string_view message) { append_app_log("daemon", message); }

DaemonProbe probe_vault_daemon(std::chrono::milliseconds limit) { return daemon_activity(limit); }

fs::path vault_daemon_lock_path() {
  return desktop_vault_cache_dir(vault_root_dir()) / std::string(base::kVaultDaemonLockName);
}

std::optional<platform::ProcessHandle> vault_daemon_holder() {
  // A test that needs the daemon to stay gone a while after it is killed
  // turns the following off: the passes then come at their own cadence.
  if (const char* off = std::getenv("QM_DESKTOP_DAEMON_END_UNFOLLOWED"); off != nullptr && off[0] != '\0')
    return std::nullopt;
  const fs::path lock = vault_daemon_lock_path();
  const auto pid = platform::read_lock_holder(lock);
  if (!pid || *pid == platform::current_process_id()) return std::nullopt;
  // The handle first, then the check: the process watched is the one that
  // holds the lock.
  auto handle = platform::ProcessHandle::open(*pid);
  if (!handle || !platform::process_holds_file(*pid, lock)) return std::nullopt;
  return std::move(*handle);
}

bool vault_daemon_answers(const fs::path& vault) {
  const auto port = app_read_daemon_port(vault);
  if (!port) return false;
  const std::chrono::milliseconds limit = std::chrono::seconds(2);
  base::HttpClient client({.connect_timeout = limit, .timeout = limit});
  auto reply = client.send(base::HttpRequest::get(daemon_url(*port, models::routes::kStatusView.path)));
  return reply && reply->status() < 400;
}

bool is_demo_household(const fs::path& vault) {
  std::error_code ec;
  return fs::is_directory(vault / ".pennyrook" / "demo-household", ec);
}

}  // namespace qm::desktop::watchdog

namespace qm::desktop {

void spawn_daemon_watchdog(std::shared_ptr<watchdog::WatchdogHost> host) {
  // The badge's counts between passes, for as long as the process runs, as
  // the watchdog's thread does.
  static std::optional<watchdog::BadgeRecounts> recounts;
  if (!recounts) recounts.emplace(host);
  watchdog::read_cards_ahead(host).detach();
  std::thread([host = std::move(host)] { watchdog::daemon_watchdog(*host); }).detach();
}

}  // namespace qm::desktop
