// The daemon watchdog: one thread per running copy that keeps the daemon of
// the copy's vault alive and tells the banner and the tray what it found.
// It probes `GET /status`, restarts a daemon that stopped answering (at most
// five restarts in two minutes, then a pause of twenty minutes), and posts a
// tray refresh or a badge redraw only when what they show changed. Between
// passes it holds a handle on the process that serves the vault (whichever
// holds its daemon lock): the moment that process ends, for any reason, a
// pass runs, and a daemon that had answered and then ended is started again
// without counting towards the limit (its end was no failure to start).
//
// Everything it touches outside its own decisions goes through one
// WatchdogHost: the clock and the sleep between passes, the daemon link
// (probe, start, stop, the restart guard, the person's stop), the banner,
// the other running copies and the tray's event loop. The product wires it
// to the daemon link and the tray; tests give it a clock of their own.
//
//   auto host = std::make_shared<MyHost>(...);
//   spawn_daemon_watchdog(host);                     // 20 s, then a pass every 60 s
//   watchdog::run_pass(*host);                       // one pass (tests)
//
// Between passes the badge and the tray's vault rows are counted again when
// the daemon says a question card changed (note_cards_changed), a burst of
// such words taken as one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/screen_kit/tray_texts.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "platform/error.h"
#include "platform/processes.h"

namespace qm::desktop::watchdog {

inline constexpr std::chrono::seconds kFirstPassDelay{20};
inline constexpr std::chrono::seconds kPassPeriod{60};
// A restart older than this no longer counts towards the limit.
inline constexpr std::uint64_t kRestartWindowSecs = 119;
// More restarts than this within the window start a pause.
inline constexpr std::size_t kRestartLimit = 4;
// A pause blocks restarts while now - paused_since is at most this.
inline constexpr std::uint64_t kPauseSecs = 1199;

// Asked again with this limit before a daemon this copy holds is stopped
// for not answering: one busy at its start is slow, not stuck.
inline constexpr std::chrono::seconds kPatientProbe{15};

inline constexpr std::string_view kPausingText = "five restarts in two minutes — pausing for 20 minutes";
inline constexpr std::string_view kRestartedText = "it had stopped answering — stopped it and started a new one";
inline constexpr std::string_view kEndedText = "it had ended — started a new one";
inline constexpr std::string_view kWouldNotStartText = "it had stopped answering and would not start: ";

// One pass's look at the daemon (no port file, status failed, or the reading).
using DaemonProbe = DaemonActivity;
EngineState engine_state_of(const DaemonProbe& probe);
std::uint32_t pending_items_of(const DaemonProbe& probe);
bool probe_answered(const DaemonProbe& probe);

// The recent restarts and the pause live in the daemon record this copy
// keeps (daemon::Owned), beside the restarts the person asks for from the
// page, so both count towards the limit. Drops the times more than
// kRestartWindowSecs before `now`, keeping the order; the number left.
std::size_t prune_restart_times(daemon::Owned& owned, std::uint64_t now);

// A running copy of the application other than the primary one.
struct RunningCopy {
  std::filesystem::path vault;  // as its record names it
};

// Why a wait between passes ended.
enum class WaitEnd {
  period,        // its time was up
  daemon_ended,  // the process serving the vault ended, having answered
  silent_ended,  // it ended without having answered while watched
};

// What the tray refresh carries to the event loop.
struct TrayRefresh {
  std::vector<tray::VaultItem> vaults;
  std::optional<std::string> status;
  EngineState state = EngineState::checking;
  std::uint32_t pending_items = 0;
};

class WatchdogHost {
 public:
  virtual ~WatchdogHost() = default;

  // ---- Time ----
  virtual std::uint64_t now() = 0;
  // Sleeps; false when the watchdog is to end (the live host never ends).
  virtual bool sleep_for(std::chrono::seconds period) = 0;
  // Waits up to `period`, ending at once when the process that serves the
  // vault ends; none when the watchdog is to end. Hosts that watch no
  // process sleep the whole period.
  virtual std::optional<WaitEnd> wait_for_daemon(std::chrono::seconds period) {
    return sleep_for(period) ? std::optional(WaitEnd::period) : std::nullopt;
  }

  // ---- The copy's own vault and daemon ----
  // The daemon of the copy's vault, GET /status within 5 seconds.
  virtual DaemonProbe probe() = 0;
  // The same within kPatientProbe.
  virtual DaemonProbe probe_patiently() { return probe(); }
  // A daemon this copy neither started nor adopted holds the vault's lock
  // (one run from a terminal beside the window, `daemon --once`): it is left
  // to run, and watched until it ends.
  virtual bool another_daemon_serves() { return false; }
  // Whether the application's folder is a vault of this system.
  virtual bool vault_is_ours() = 0;
  virtual bool stopped_by_person() = 0;
  // The daemon record: its restart times and pause.
  virtual daemon::Owned& owned() = 0;
  // The restart guard, taken with a try; false when another holder has it.
  virtual bool try_restart_guard() = 0;
  virtual void release_restart_guard() = 0;
  // This copy started the daemon and it still runs, or adopted it.
  virtual bool daemon_is_ours() = 0;
  virtual void stop_owned_daemon() = 0;
  // Finds, adopts or starts the vault's daemon and waits for it.
  virtual qm::Result<void> ensure_daemon() = 0;

  // ---- The banner ----
  // Under the banner lock: `answering` yes or no; answered clears
  // `away_since`, not answered sets it to `now` unless it is set.
  virtual void banner_saw(bool answered, std::uint64_t now) = 0;
  virtual void banner_restarting(bool restarting) = 0;

  // ---- The tray ----
  virtual tray::Shown& tray() = 0;
  // The primary vault folder (the product's folder in the home folder).
  virtual std::filesystem::path primary_vault() = 0;
  virtual std::vector<RunningCopy> other_running_copies() = 0;
  // The copy's daemon has a port file and answers GET /status within 2 s.
  virtual bool copy_answers(const RunningCopy& copy) = 0;
  virtual std::uint64_t open_questions(const std::filesystem::path& vault) = 0;
  // The primary vault's answers written into cards without the person's
  // receipt, waiting for the person to confirm them (as Questions lists
  // them): the badge counts them with the open cards.
  virtual std::uint64_t answers_to_confirm() = 0;
  virtual bool is_demo_household(const std::filesystem::path& vault) = 0;
  // The tray's status line (none for idle) and a vault row's label in the
  // vault's interface language.
  virtual std::optional<std::string> status_words(EngineState state, std::uint32_t pending) = 0;
  virtual std::string vault_label(std::string_view folder_name, std::uint64_t open_questions, bool answering) = 0;
  // Posts to the event loop; never waits for it (a failed post is dropped).
  virtual void post_badge(std::uint32_t total) = 0;
  virtual void post_tray(TrayRefresh refresh) = 0;

  // Under the log tag "daemon".
  virtual void log(std::string_view message) = 0;

  // What the last pass found of the daemon, kept under the count lock: a
  // count between passes draws the vault rows again with it and its own
  // counts (none before the first pass).
  std::optional<TrayRefresh> last_pass;
};

// What one pass did, for the tests and the log.
struct PassOutcome {
  EngineState state = EngineState::checking;
  bool restarted = false;   // a restart ran (whatever its outcome)
  bool paused_now = false;  // this pass started the pause
  bool tray_posted = false;
  bool badge_posted = false;
};

// `why`: what ended the wait before it.
PassOutcome run_pass(WatchdogHost& host, WaitEnd why = WaitEnd::period);

// The thread body: 20 seconds, then a pass every 60 seconds after the end
// of the last one, until the host's sleep says to end; a pass at once when
// the serving process ends meanwhile.
void daemon_watchdog(WatchdogHost& host);

// ---- The badge between passes ----

// How long a word that cards changed waits for those that follow it.
inline constexpr std::chrono::milliseconds kBadgeGather{500};

// Counts the badge as a pass does (the copy's vault, its answers waiting for
// confirmation and the other copies' vaults) and posts it when it changed;
// the tray's vault rows, from the same counts, likewise once a pass has
// run. A pass's count and this one never overlap, so the later count is the
// one shown. True when the badge was posted.
bool recount_badge(WatchdogHost& host);

// Counts the badge again, on a thread of its own, when told that a question
// card may have changed: words that come while one waits to be counted are
// taken with it, so a burst of card writes costs one count (and one more
// for words that come while it runs). While one lives, the newest made is
// the one note_cards_changed tells.
class BadgeRecounts {
 public:
  explicit BadgeRecounts(std::shared_ptr<WatchdogHost> host, std::chrono::milliseconds gather = kBadgeGather);
  ~BadgeRecounts();  // the count under way ends first
  BadgeRecounts(const BadgeRecounts&) = delete;
  BadgeRecounts& operator=(const BadgeRecounts&) = delete;

  // Never waits for a count.
  void cards_changed();
  // The counts made so far.
  std::uint64_t counts() const;

 private:
  void loop();
  std::shared_ptr<WatchdogHost> host_;
  std::chrono::milliseconds gather_;
  mutable std::mutex lock_;
  std::condition_variable woken_;
  bool noted_ = false, stop_ = false;
  std::uint64_t counts_ = 0;
  std::thread thread_;
};

// The daemon's word that a question card was written, changed or removed:
// the running copy's badge is counted again (nothing while none counts it).
void note_cards_changed();

// ---- The product's host ----

// The host of a running copy: the real clock, sleep, probe, vault checks,
// open-question counts, copies' daemons and log; the daemon link and the
// banner of this process, on the copy's daemon record (its start lock is
// the restart guard). What the running application brings (its other
// copies, the tray's words, the posts to the event loop) comes through the
// hooks; an empty hook does nothing or answers nothing.
class LiveWatchdogHost : public WatchdogHost {
 public:
  struct Hooks {
    std::function<std::vector<RunningCopy>()> other_running_copies{};
    std::function<std::optional<std::string>(EngineState, std::uint32_t)> status_words{};
    std::function<std::string(std::string_view name, std::uint64_t open, bool answering)> vault_label{};
    std::function<void(std::uint32_t total)> post_badge{};  // to the event loop, never waiting
    std::function<std::uint64_t()> answers_to_confirm{};
    // The vault's open cards as the Questions screen reads them.
    std::function<std::uint64_t(const std::filesystem::path& vault)> open_questions{};
    std::function<void(TrayRefresh)> post_tray{};
  };
  LiveWatchdogHost(Hooks hooks, daemon::Owned& owned, tray::Shown& tray)
      : hooks_(std::move(hooks)), owned_(owned), tray_(tray) {}

  std::uint64_t now() override;
  bool sleep_for(std::chrono::seconds period) override;
  std::optional<WaitEnd> wait_for_daemon(std::chrono::seconds period) override;
  DaemonProbe probe() override;
  DaemonProbe probe_patiently() override;
  bool another_daemon_serves() override;
  bool vault_is_ours() override;
  bool stopped_by_person() override;
  daemon::Owned& owned() override { return owned_; }
  bool try_restart_guard() override;
  void release_restart_guard() override;
  bool daemon_is_ours() override;
  void stop_owned_daemon() override;
  qm::Result<void> ensure_daemon() override;
  void banner_saw(bool answered, std::uint64_t now) override;
  void banner_restarting(bool restarting) override;
  tray::Shown& tray() override { return tray_; }
  std::filesystem::path primary_vault() override;
  std::vector<RunningCopy> other_running_copies() override;
  bool copy_answers(const RunningCopy& copy) override;
  std::uint64_t open_questions(const std::filesystem::path& vault) override;
  std::uint64_t answers_to_confirm() override;
  bool is_demo_household(const std::filesystem::path& vault) override;
  std::optional<std::string> status_words(EngineState state, std::uint32_t pending) override;
  std::string vault_label(std::string_view folder_name, std::uint64_t open_questions, bool answering) override;
  void post_badge(std::uint32_t total) override;
  void post_tray(TrayRefresh refresh) override;
  void log(std::string_view message) override;

 private:
  Hooks hooks_;
  daemon::Owned& owned_;
  tray::Shown& tray_;
  std::unique_lock<std::mutex> guard_;  // the start lock while a restart runs
  bool end_told_ = false;               // a wait told the end of a daemon no longer held
  bool held_at_pass_ = false;           // the last pass found another daemon holding the vault
};

// ---- Live pieces a host uses ----

// probe_vault_daemon: the daemon of vault_root_dir, GET /status within
// `limit`.
DaemonProbe probe_vault_daemon(std::chrono::milliseconds limit = std::chrono::seconds(5));
// The daemon lock of vault_root_dir.
std::filesystem::path vault_daemon_lock_path();
// The process that holds the daemon lock of vault_root_dir, with a handle
// taken before it was checked to hold it; none while no daemon serves it.
std::optional<platform::ProcessHandle> vault_daemon_holder();
// A daemon of another vault: its port file, GET /status within 2 seconds.
bool vault_daemon_answers(const std::filesystem::path& vault);
// A folder `demo-household` inside the vault's `.pennyrook` folder.
bool is_demo_household(const std::filesystem::path& vault);

// The primary vault's open cards read once, on a thread of their own, as
// the tray counts them, and the badge shown from that count: the badge, the
// Questions heading and the list are made from that one reading, kept
// current by the folder's change events, so the screen's first call after
// the start finds the cards read and looks only at what changed since.
// Started beside the start, never on its path.
std::thread read_cards_ahead(std::shared_ptr<WatchdogHost> host);

}  // namespace qm::desktop::watchdog

namespace qm::desktop {

// Starts the watchdog on a detached thread holding its own share of the
// host, and the reading of the cards ahead beside it.
void spawn_daemon_watchdog(std::shared_ptr<watchdog::WatchdogHost> host);

}  // namespace qm::desktop
