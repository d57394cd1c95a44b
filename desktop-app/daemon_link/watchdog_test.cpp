#include "desktop-app/daemon_link/watchdog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

#include "codec/json_writer.h"
#include "base/paths.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_banner.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/testing/testing_vault_daemon.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "platform/child_process.h"
#include "platform/error.h"
#include "desktop-app/testing/chosen_vault.h"

namespace qm::desktop::watchdog {
namespace {

namespace fs = std::filesystem;

// A daemon of the vault answering GET /status with the body.
class StatusDaemon : public testing::VaultDaemon {
 public:
  StatusDaemon(const fs::path& vault, std::string body) : VaultDaemon(vault, answering("/status", std::move(body))) {}
};

// The watchdog's world with a clock of the test's own: the copy's probe is
// the real one (port file, GET /status); starting the daemon starts a
// StatusDaemon unless the test makes it fail.
class TestHost : public WatchdogHost {
 public:
  explicit TestHost(fs::path vault) : vault_(std::move(vault)) {}

  std::uint64_t clock = 1'000'000;
  std::vector<std::chrono::seconds> sleeps;
  std::size_t passes_left = 1;  // sleeps granted before the loop is told to end
  bool person_stopped = false;
  bool vault_ours = true;
  bool guard_busy = false;
  bool other_serves = false;  // another daemon holds the vault's lock
  bool slow = false;          // the daemon answers only the patient probe
  std::optional<std::string> start_fails;
  std::unique_ptr<StatusDaemon> daemon;
  std::string status_body = R"({"pending_items":0})";
  std::vector<std::string> logs;
  std::vector<std::string> events;  // the order of the restart's steps
  std::vector<std::uint32_t> badges;
  std::vector<TrayRefresh> trays;
  std::vector<RunningCopy> copies;
  std::optional<bool> banner_answering;
  std::optional<std::uint64_t> away_since;
  bool restarting = false;
  daemon::Owned book;
  tray::Shown shown;

  void start_daemon() { daemon = std::make_unique<StatusDaemon>(vault_, status_body); }

  std::uint64_t now() override { return clock; }
  bool sleep_for(std::chrono::seconds period) override {
    sleeps.push_back(period);
    clock += static_cast<std::uint64_t>(period.count());
    if (passes_left == 0) return false;
    --passes_left;
    return true;
  }
  DaemonProbe probe() override { return slow ? DaemonProbe(StatusFailed{}) : probe_vault_daemon(); }
  DaemonProbe probe_patiently() override {
    events.push_back("patient probe");
    return probe_vault_daemon();
  }
  bool vault_is_ours() override { return vault_ours; }
  bool another_daemon_serves() override { return other_serves; }
  bool stopped_by_person() override { return person_stopped; }
  daemon::Owned& owned() override { return book; }
  bool try_restart_guard() override { return !guard_busy; }
  void release_restart_guard() override { events.push_back("release"); }
  bool daemon_is_ours() override { return daemon != nullptr; }
  void stop_owned_daemon() override {
    events.push_back("stop");
    daemon.reset();
  }
  qm::Result<void> ensure_daemon() override {
    events.push_back(restarting ? "ensure while restarting" : "ensure");
    if (start_fails) return qm::fail(*start_fails);
    start_daemon();
    return {};
  }
  void banner_saw(bool answered, std::uint64_t at) override {
    banner_answering = answered;
    if (answered)
      away_since.reset();
    else if (!away_since)
      away_since = at;
    banner_state_observe(book, answered, at);
  }
  void banner_restarting(bool on) override {
    restarting = on;
    banner_state_set(book, on ? 1 : 0);
  }
  tray::Shown& tray() override { return shown; }
  fs::path primary_vault() override { return vault_; }
  std::vector<RunningCopy> other_running_copies() override { return copies; }
  bool copy_answers(const RunningCopy& copy) override { return vault_daemon_answers(copy.vault); }
  std::uint64_t open_questions(const fs::path& vault) override {
    ++counted[vault.native()];
    return open_question_cards_in(identity_questions_dir_of(vault)).size();
  }
  std::map<std::string, int> counted;  // calls of open_questions, by vault
  std::uint64_t waiting_answers = 0;
  std::uint64_t answers_to_confirm() override { return waiting_answers; }
  bool is_demo_household(const fs::path& vault) override { return watchdog::is_demo_household(vault); }
  std::optional<std::string> status_words(EngineState state, std::uint32_t pending) override {
    if (state == EngineState::idle) return std::nullopt;
    return std::to_string(static_cast<int>(state)) + "/" + std::to_string(pending);
  }
  std::string vault_label(std::string_view name, std::uint64_t open, bool answering) override {
    return std::string(name) + " " + std::to_string(open) + (answering ? "" : " not running");
  }
  void post_badge(std::uint32_t total) override { badges.push_back(total); }
  void post_tray(TrayRefresh refresh) override { trays.push_back(std::move(refresh)); }
  void log(std::string_view message) override { logs.emplace_back(message); }

 private:
  fs::path vault_;
};

void write_open_card(const fs::path& vault, std::string_view slug) {
  const fs::path dir = vault / "Registry" / "me" / "questions";
  fs::create_directories(dir);
  std::ofstream(dir / (std::string(slug) + ".md")) << "---\nentity_type: question\nslug: " << slug
                                                   << "\nstatus: open\nasked_at: 2026-01-02T03:04:05Z\n---\n\nWhy?\n";
}

// The copy's own vault is the product's folder in the (private) home.
class Watchdog : public ::testing::Test {
 protected:
  fs::path vault = home_product_dir();
  void SetUp() override { fakes::make_ready_vault(vault); }
  void TearDown() override {
    fs::remove_all(vault);
    fs::remove_all(base::app_cache_dir() / "vaults");
  }
};

TEST_F(Watchdog, AKilledDaemonIsRestartedAndTheSixthRestartInTwoMinutesPausesForTwentyMinutes) {
  TestHost host(vault);
  host.status_body = R"({"pending_items":3})";
  host.start_daemon();
  PassOutcome first = run_pass(host);
  EXPECT_EQ(first.state, EngineState::working);
  EXPECT_FALSE(first.restarted);
  EXPECT_EQ(host.banner_answering, true);
  EXPECT_EQ(host.trays.back().status, "0/3");

  // Killed: the next pass restarts it, with the banner's restarting flag
  // up while the daemon starts, and reads the new daemon's state.
  host.daemon.reset();
  host.clock += 60;
  PassOutcome second = run_pass(host);
  EXPECT_TRUE(second.restarted);
  EXPECT_EQ(second.state, EngineState::working);
  EXPECT_EQ(host.events, (std::vector<std::string>{"ensure while restarting", "release"}));
  EXPECT_FALSE(host.restarting);
  // The new daemon answered the probe after the restart: no silence left.
  EXPECT_EQ(host.away_since, std::nullopt);
  EXPECT_EQ(host.logs, (std::vector<std::string>{std::string(kRestartedText)}));
  ASSERT_NE(host.daemon, nullptr);

  // Four more kills within the two minutes: each one restarted; the sixth
  // finds five restarts and pauses.
  for (int i = 0; i < 4; ++i) {
    host.daemon.reset();
    host.clock += 10;
    EXPECT_TRUE(run_pass(host).restarted) << i;
  }
  host.daemon.reset();
  host.clock += 10;
  const std::uint64_t paused_at = host.clock;
  PassOutcome sixth = run_pass(host);
  EXPECT_FALSE(sixth.restarted);
  EXPECT_TRUE(sixth.paused_now);
  EXPECT_EQ(sixth.state, EngineState::stopped);
  EXPECT_EQ(host.logs.back(), "five restarts in two minutes — pausing for 20 minutes");
  EXPECT_EQ(host.book.paused_since.get(), paused_at);

  // 1199 seconds on, the pause still holds; at 1200 it ends, the history
  // is cleared and the daemon is restarted at once.
  host.clock = paused_at + 1199;
  EXPECT_FALSE(run_pass(host).restarted);
  host.clock = paused_at + 1200;
  PassOutcome over = run_pass(host);
  EXPECT_TRUE(over.restarted);
  EXPECT_EQ(host.book.paused_since.get(), std::nullopt);
  EXPECT_EQ(host.book.restarts.get(), std::vector<std::uint64_t>{paused_at + 1200});
  EXPECT_EQ(std::count(host.logs.begin(), host.logs.end(), std::string(kRestartedText)), 6);
}

// A daemon stopped with SIGSTOP: its socket takes the connection and never
// answers, so the probe runs into its time-out.
class HungDaemon {
 public:
  explicit HungDaemon(const fs::path& vault) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(socket_, 8), 0);
    EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const fs::path file =
        base::app_cache_dir() / "vaults" / base::vault_cache_key(vault.string(), false) / "daemon.port";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << ntohs(address.sin_port);
  }
  HungDaemon(const HungDaemon&) = delete;
  HungDaemon& operator=(const HungDaemon&) = delete;
  ~HungDaemon() { ::close(socket_); }

 private:
  int socket_;
};

TEST_F(Watchdog, OnceAKilledOrHungDaemonIsReplacedTheBannerShowsNothing) {
  for (const bool hung : {false, true}) {
    TestHost host(vault);
    host.start_daemon();
    run_pass(host);
    host.daemon.reset();  // kill -9: nothing answers on its port
    std::optional<HungDaemon> stopped;
    if (hung) stopped.emplace(vault);  // kill -STOP: the port takes the request and never answers
    host.clock += 60;
    const PassOutcome replaced = run_pass(host);
    ASSERT_TRUE(replaced.restarted) << hung;
    EXPECT_EQ(replaced.state, EngineState::idle) << hung;
    // The status line says the daemon answers; so does the banner, however
    // long the page waits for the next pass.
    for (std::uint64_t later : {0u, 15u, 59u}) {
      auto banner = daemon_banner_for(host.book, host.clock + later);
      ASSERT_TRUE(banner) << hung;
      EXPECT_FALSE(*banner) << hung << " +" << later << " " << (*banner)->title;
    }
    *host.book.banner.lock() = {};
  }
}

TEST_F(Watchdog, RestartsFromTheBannerAndFromTheWatchdogCountInOneBook) {
  TestHost host(vault);
  host.start_daemon();
  // The person restarts twice from the banner (the answering daemon is
  // adopted again each time)...
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(daemon_banner_restart(host.book, host.clock)) << i;
    host.clock += 10;
  }
  // ...the watchdog restarts three times...
  for (int i = 0; i < 3; ++i) {
    host.daemon.reset();
    EXPECT_TRUE(run_pass(host).restarted) << i;
    host.clock += 10;
  }
  EXPECT_EQ(host.book.restarts.get().size(), 5u);
  // ...so the sixth within two minutes pauses instead.
  host.daemon.reset();
  const PassOutcome sixth = run_pass(host);
  EXPECT_FALSE(sixth.restarted);
  EXPECT_TRUE(sixth.paused_now);
  EXPECT_EQ(daemon_paused_since(host.book), host.clock);
  *host.book.banner.lock() = {};
}

TEST_F(Watchdog, RestartTimesOlderThan119SecondsNoLongerCount) {
  struct Case {
    std::vector<std::uint64_t> ago;
    bool restarts;
  };
  const Case cases[] = {
      {{130, 100, 70, 40, 10}, true},   // the oldest drops: four left
      {{119, 100, 70, 40, 10}, false},  // five within 119 s: pause
      {{121, 119, 100, 70, 40, 10}, false},
      {{}, true},
  };
  for (const Case& c : cases) {
    TestHost host(vault);
    for (std::uint64_t a : c.ago) record_daemon_restart(host.book, host.clock - a);
    const PassOutcome out = run_pass(host);
    EXPECT_EQ(out.restarted, c.restarts) << c.ago.size();
    EXPECT_EQ(out.paused_now, !c.restarts) << c.ago.size();
  }
}

TEST_F(Watchdog, NoRestartWhenThePersonStoppedItTheFolderIsNoVaultOrTheGuardIsBusy) {
  for (int which = 0; which < 3; ++which) {
    TestHost host(vault);
    host.person_stopped = which == 0;
    host.vault_ours = which != 1;
    host.guard_busy = which == 2;
    const PassOutcome out = run_pass(host);
    EXPECT_FALSE(out.restarted) << which;
    // No port file at all: "checking" whenever no restart ran.
    EXPECT_EQ(out.state, EngineState::checking) << which;
    EXPECT_TRUE(host.events.empty()) << which;
    // Outside a vault the banner is not touched, yet the tray is computed.
    EXPECT_EQ(host.banner_answering.has_value(), which != 1) << which;
    EXPECT_TRUE(out.tray_posted) << which;
  }
}

TEST_F(Watchdog, AFailedStartIsLoggedWithItsErrorAndCountsAsARestart) {
  TestHost host(vault);
  host.start_fails = "the daemon did not answer within 30s";
  const PassOutcome out = run_pass(host);
  EXPECT_TRUE(out.restarted);
  EXPECT_EQ(out.state, EngineState::stopped);
  EXPECT_EQ(
      host.logs,
      (std::vector<std::string>{"it had stopped answering and would not start: the daemon did not answer within 30s"}));
  EXPECT_EQ(host.book.restarts.get().size(), 1u);
  EXPECT_EQ(host.trays.back().status, "3/0");
  EXPECT_EQ(host.trays.back().vaults[0].label, "Tallyfern 0 not running");
}

TEST_F(Watchdog, TheTrayAndBadgeArePostedOnlyWhenTheyChange) {
  TestHost host(vault);
  host.start_daemon();
  qm::testing::TempDir other_tmp;
  const fs::path other = other_tmp / "Books";
  const fs::path demo = other_tmp / "Demo";
  fs::create_directories(demo / ".pennyrook" / "demo-household");
  write_open_card(demo, "demo-q");
  host.copies = {{other}, {demo}};

  PassOutcome a = run_pass(host);
  EXPECT_TRUE(a.tray_posted);
  EXPECT_TRUE(a.badge_posted);
  ASSERT_EQ(host.trays.size(), 1u);
  EXPECT_EQ(host.trays[0].status, std::nullopt);  // idle: no status line
  EXPECT_EQ(host.trays[0].vaults, (std::vector<tray::VaultItem>{{"vault-primary", "Tallyfern 0"},
                                                                {"vault:" + other.string(), "Books 0 not running"},
                                                                {"vault:" + demo.string(), "Demo 1 not running"}}));
  EXPECT_EQ(host.badges, std::vector<std::uint32_t>{0});  // the demo household's card is left out

  // Each vault is counted once in a pass, for its item and the badge alike.
  EXPECT_EQ(host.counted, (std::map<std::string, int>{{vault.native(), 1}, {other.native(), 1}, {demo.native(), 1}}));

  PassOutcome b = run_pass(host);
  EXPECT_FALSE(b.tray_posted);
  EXPECT_FALSE(b.badge_posted);

  // One card more in the primary vault: one label and the badge change.
  write_open_card(vault, "first");
  PassOutcome c = run_pass(host);
  EXPECT_TRUE(c.tray_posted);
  EXPECT_TRUE(c.badge_posted);
  EXPECT_EQ(host.trays.back().vaults[0].label, "Tallyfern 1");
  EXPECT_EQ(host.badges, (std::vector<std::uint32_t>{0, 1}));

  // Set done between passes, its size kept and its time put back: the
  // next count has it; set open again, likewise.
  const fs::path first = vault / "Registry" / "me" / "questions" / "first.md";
  for (const auto& [from, to, label] : {std::tuple{"open", "done", "Tallyfern 0"}, {"done", "open", "Tallyfern 1"}}) {
    struct stat before {};
    ASSERT_EQ(::stat(first.c_str(), &before), 0);
    std::string text = qm::testing::TempDir::read(first);
    text.replace(text.find(std::string("status: ") + from), 12, std::string("status: ") + to);
    std::ofstream(first, std::ios::binary | std::ios::trunc) << text;
    const struct timespec same[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, first.c_str(), same, 0), 0);
    run_pass(host);
    EXPECT_EQ(host.trays.back().vaults[0].label, label);
  }

  // Two answers written into cards wait for the person's confirmation: the
  // badge counts them; the vault's row still counts its open cards.
  host.waiting_answers = 2;
  PassOutcome d = run_pass(host);
  EXPECT_TRUE(d.badge_posted);
  EXPECT_FALSE(d.tray_posted);
  EXPECT_EQ(host.badges, (std::vector<std::uint32_t>{0, 1, 0, 1, 3}));

  // The other copy's daemon comes up: its row says so.
  StatusDaemon books(other, "{}");
  run_pass(host);
  EXPECT_EQ(host.trays.back().vaults[1].label, "Books 0");
}

TEST_F(Watchdog, ABurstOfWordsThatCardsChangedCostsOneCountOfTheBadge) {
  auto host = std::make_shared<TestHost>(vault);
  for (int i = 0; i < 3; ++i) write_open_card(vault, "card-" + std::to_string(i));
  // A gather longer than the words take on a loaded machine.
  BadgeRecounts recounts(host, std::chrono::seconds(2));
  for (int i = 0; i < 300; ++i) note_cards_changed();
  const auto counted_once = [&](std::uint64_t n) {
    // Only a cut-off for a failing run.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (recounts.counts() < n && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return recounts.counts();
  };
  EXPECT_EQ(counted_once(1), 1u);
  EXPECT_EQ(host->counted, (std::map<std::string, int>{{vault.native(), 1}}));
  EXPECT_EQ(host->badges, std::vector<std::uint32_t>{3});
  // A word after the count: the next card shows.
  write_open_card(vault, "card-3");
  recounts.cards_changed();
  EXPECT_EQ(counted_once(2), 2u);
  EXPECT_EQ(host->badges, (std::vector<std::uint32_t>{3, 4}));
}

// Cards already waiting when the window starts show on the badge from the
// reading taken ahead, before any pass or word of the daemon's.
TEST_F(Watchdog, CardsWaitingAtTheStartShowOnTheBadgeBeforeAnyPass) {
  auto host = std::make_shared<TestHost>(vault);
  for (int i = 0; i < 3; ++i) write_open_card(vault, "card-" + std::to_string(i));
  read_cards_ahead(host).join();
  EXPECT_EQ(host->counted, (std::map<std::string, int>{{vault.native(), 1}}));
  EXPECT_EQ(host->badges, std::vector<std::uint32_t>{3});
}

// Every count the tray shows comes from the count made on the daemon's
// word: the vault rows as well as the badge, never the last pass's.
TEST_F(Watchdog, ACountBetweenPassesDrawsTheVaultRowsFromTheSameCount) {
  TestHost host(vault);
  host.start_daemon();
  write_open_card(vault, "before");
  // Before any pass only the badge is drawn: the rows wait for the state.
  EXPECT_TRUE(recount_badge(host));
  EXPECT_TRUE(host.trays.empty());
  run_pass(host);
  ASSERT_EQ(host.trays.size(), 1u);
  const auto questions = vault / "Registry" / "me" / "questions";
  struct Step {
    std::function<void()> change;
    std::uint32_t open;
  };
  const Step steps[] = {
      {[&] {
         for (const char* slug : {"a", "b", "c"}) write_open_card(vault, slug);
       },
       4},
      {[&] {
         fs::remove(questions / "a.md");
         fs::remove(questions / "b.md");
       },
       2},
      {[&] { write_open_card(vault, "a"); }, 3},
  };
  for (const Step& step : steps) {
    step.change();
    recount_badge(host);
    EXPECT_EQ(host.badges.back(), step.open);
    EXPECT_EQ(host.trays.back().vaults[0].label, "Tallyfern " + std::to_string(step.open));
    // The state the pass found stays as it was.
    EXPECT_EQ(host.trays.back().state, host.trays.front().state);
  }
  // A pass after them finds nothing new to draw.
  const PassOutcome after = run_pass(host);
  EXPECT_FALSE(after.tray_posted);
  EXPECT_FALSE(after.badge_posted);
}

TEST_F(Watchdog, TheLoopWaits20SecondsThen60AfterEveryPass) {
  TestHost host(vault);
  host.start_daemon();
  host.passes_left = 3;
  daemon_watchdog(host);
  EXPECT_EQ(host.sleeps, (std::vector<std::chrono::seconds>{std::chrono::seconds(20), std::chrono::seconds(60),
                                                            std::chrono::seconds(60), std::chrono::seconds(60)}));
  EXPECT_EQ(host.trays.size(), 1u);  // three passes, one change
}

// A daemon that had answered and then ended (killed, stopped, its place
// taken) is started again as often as it ends, without counting towards the
// pause; while another start holds the vault it is left to run.
TEST_F(Watchdog, ADaemonThatEndedIsStartedAgainUncountedAndAnotherOneIsLeftToRun) {
  TestHost host(vault);
  host.start_daemon();
  for (int i = 0; i < 8; ++i) {
    host.daemon.reset();
    host.clock += 10;
    const PassOutcome pass = run_pass(host, WaitEnd::daemon_ended);
    EXPECT_TRUE(pass.restarted) << i;
    EXPECT_FALSE(pass.paused_now) << i;
    ASSERT_NE(host.daemon, nullptr) << i;
  }
  EXPECT_EQ(host.book.restarts.get(), std::vector<std::uint64_t>{});
  EXPECT_EQ(host.logs, std::vector<std::string>(8, std::string(kEndedText)));

  // Another daemon holds the vault (`daemon --once` beside the window): no
  // restart over it, whatever ended before.
  host.daemon.reset();
  host.other_serves = true;
  EXPECT_FALSE(run_pass(host, WaitEnd::daemon_ended).restarted);
  EXPECT_EQ(host.daemon, nullptr);
  // It ended: this copy's own starts again.
  host.other_serves = false;
  EXPECT_TRUE(run_pass(host, WaitEnd::daemon_ended).restarted);
  // A start that failed before it answered still counts.
  host.daemon.reset();
  EXPECT_TRUE(run_pass(host, WaitEnd::silent_ended).restarted);
  EXPECT_EQ(host.book.restarts.get().size(), 1u);

  // Its own daemon slow to answer (busy at its start) is asked patiently
  // and kept: never stopped while it answers.
  host.slow = true;
  host.events.clear();
  const PassOutcome slow = run_pass(host);
  EXPECT_FALSE(slow.restarted);
  EXPECT_NE(host.daemon, nullptr);
  EXPECT_EQ(host.events, std::vector<std::string>{"patient probe"});
  EXPECT_EQ(host.banner_answering, true);
}

// The product's wait holds a handle on whatever process holds the vault's
// daemon lock, and ends the moment that process ends, long before its
// period; with no holder it waits the period out.
TEST_F(Watchdog, TheWaitEndsWhenTheProcessServingTheVaultEnds) {
  daemon::Owned owned;
  tray::Shown shown;
  LiveWatchdogHost host({}, owned, shown);
  EXPECT_EQ(host.wait_for_daemon(std::chrono::seconds(1)), WaitEnd::period);

  const fs::path lock = desktop_vault_cache_dir(vault_root_dir()) / "daemon.lock";
  fs::create_directories(lock.parent_path());
  platform::SpawnOptions holds;
  holds.program = "/bin/sh";
  // Takes the lock and names itself in the file, as a daemon does.
  holds.args = {"-c", "exec 9>>\"$0\" && flock -x 9 && echo $$ > \"$0\" && exec sleep 600", lock.string()};
  auto holder = platform::Child::spawn(holds);
  ASSERT_TRUE(holder) << holder.error().display();
  for (int i = 0; i < 2000 && !vault_daemon_holder(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(vault_daemon_holder());
  EXPECT_TRUE(host.another_daemon_serves());

  // As a pass leaves it: the daemon seen answering.
  banner_state_observe(owned, true, host.now());
  const auto began = std::chrono::steady_clock::now();
  std::optional<WaitEnd> woke;
  std::thread waiting([&] { woke = host.wait_for_daemon(std::chrono::seconds(120)); });
  holder->kill_and_wait();
  waiting.join();
  EXPECT_EQ(woke, WaitEnd::daemon_ended);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60)) << "woken by the end, not the period";
  EXPECT_FALSE(host.another_daemon_serves());
}

TEST_F(Watchdog, TheProductHostProbesTheVaultAndLogsUnderDaemon) {
  daemon::Owned owned;
  tray::Shown shown;
  std::vector<TrayRefresh> posted;
  LiveWatchdogHost host(
      {.status_words =
           [](EngineState s, std::uint32_t n) {
             return std::optional<std::string>(std::to_string(static_cast<int>(s)) + "/" + std::to_string(n));
           },
       .post_tray = [&](TrayRefresh r) { posted.push_back(std::move(r)); }},
      owned, shown);
  fs::remove(app_log_path());
  // No daemon and no program to start: the link's start fails and says why.
  qm::testing::ScopedEnv env;
  env.set("FENNICK_DAEMON", (vault / "no-such-daemon").string());
  const PassOutcome silent = run_pass(host);
  EXPECT_TRUE(silent.restarted);
  EXPECT_EQ(silent.state, EngineState::stopped);
  EXPECT_NE(qm::testing::TempDir::read(app_log_path())
                .find("[daemon] it had stopped answering and would not start: FENNICK_DAEMON is not a file: " +
                      (vault / "no-such-daemon").string()),
            std::string::npos);
  StatusDaemon daemon(vault, R"({"pending_items":3,"processing_active":false})");
  const PassOutcome answering = run_pass(host);
  EXPECT_FALSE(answering.restarted);
  EXPECT_EQ(answering.state, EngineState::working);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1].status, "0/3");
  EXPECT_EQ(posted[1].vaults, (std::vector<tray::VaultItem>{{"vault-primary", "Tallyfern"}}));
  EXPECT_GE(host.now(), 1'700'000'000u);
}

TEST(WatchdogProbe, TheStateFollowsTheProbe) {
  EXPECT_EQ(engine_state_of(NoPortFile{}), EngineState::checking);
  EXPECT_EQ(engine_state_of(StatusFailed{}), EngineState::stopped);
  EXPECT_EQ(engine_state_of(DaemonReading{.pending_items = 0, .processing_active = false, .stalled = true}),
            EngineState::stalled);
  EXPECT_EQ(engine_state_of(DaemonReading{.pending_items = 2}), EngineState::working);
  EXPECT_EQ(engine_state_of(DaemonReading{.processing_active = true}), EngineState::working);
  EXPECT_EQ(engine_state_of(DaemonReading{}), EngineState::idle);
}

}  // namespace
}  // namespace qm::desktop::watchdog
