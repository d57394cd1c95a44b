#include "desktop-app/daemon_link/daemon_calls.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "codec/json_reader.h"
#include "core-lib/daemon/http/sse.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/paths.h"
#include "desktop-app/daemon_link/watchdog.h"
#include "desktop-app/spoken/progress_relay.h"
#include "desktop-app/testing/fake_daemon.h"
#include "desktop-app/shell/null_shell.h"

namespace qm::desktop {
namespace {

using namespace std::chrono_literals;

using fakes::FakeDaemon;

http::Router canned(std::string path, unsigned status, std::string body) {
  http::Router r;
  auto added =
      r.add(http::Method::get, path, {[status, body](http::Request&) { return http::Reply::json(body, status); }});
  EXPECT_TRUE(added);
  auto posted = r.add(http::Method::post, path,
                      {[](http::Request& q) { return http::Reply::json("{\"ok\":true,\"got\":" + q.body + "}"); },
                       http::BodyUse::json});
  EXPECT_TRUE(posted);
  return r;
}

TEST(DaemonCalls, RepliesAreCheckedStrictlyOrLeniently) {
  struct Case {
    std::string_view reply;
    std::optional<std::string_view> strict_error, lenient_error;
  };
  const Case cases[] = {
      {R"({"ok": true, "items": []})", std::nullopt, std::nullopt},
      {R"({"ok": false})", "the daemon refused", "the daemon refused"},
      {R"({"ok": false, "error": "no such card"})", "no such card", "no such card"},
      {R"({"ok": false, "error": ""})", "", ""},
      {R"({"items": []})", "the daemon refused", std::nullopt},
      {R"({"ok": "yes"})", "the daemon refused", std::nullopt},
      {R"([1, 2])", "the daemon refused", std::nullopt},
  };
  for (const Case& c : cases) {
    auto strict = check_daemon_reply(c.reply, "/week");
    EXPECT_EQ(strict ? std::nullopt : std::optional<std::string>(strict.error().display()),
              c.strict_error ? std::optional<std::string>(*c.strict_error) : std::nullopt)
        << c.reply;
    FakeDaemon daemon(canned("/week", 200, std::string(c.reply)));
    // The lenient reading is that of the exchanges; here over a real reply.
    auto text = daemon_get_json(daemon.port(), "/week");
    ASSERT_TRUE(text) << text.error().display();
    EXPECT_EQ(*text, c.reply);
  }
  auto empty = check_daemon_reply("", "/week");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().display().starts_with("the daemon's /week reply did not parse: "))
      << empty.error().display();
}

TEST(DaemonCalls, ExchangesNameTheUrlInTheirFailures) {
  FakeDaemon daemon(canned("/status", 500, R"({"ok":false,"error":"lost"})"));
  auto failed = daemon_get_json(daemon.port(), "/status");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), daemon_url(daemon.port(), "/status") + ": status code 500");
  FakeDaemon echo(canned("/echo", 200, "{}"));
  // A record goes out as the daemon's form of it, and the reply comes back parsed.
  constexpr models::PostRoute<models::ShapeBody> kEcho{"/echo"};
  auto posted = daemon_post_to(echo.port(), kEcho, models::ShapeBody{.id = "hi"});
  ASSERT_TRUE(posted) << posted.error().display();
  EXPECT_EQ(json::to_text(*posted), R"({"got":{"id":"hi"},"ok":true})");
  auto text = daemon_post_for_text(kEcho, models::ShapeBody{.id = "hi"}, echo.port());
  ASSERT_TRUE(text) << text.error().display();
  EXPECT_EQ(*text, R"({"ok":true,"got":{"id":"hi"}})");
  // Nothing listens on a port just freed.
  std::uint16_t closed = 0;
  {
    FakeDaemon gone(canned("/status", 200, "{}"));
    closed = gone.port();
  }
  const auto start = std::chrono::steady_clock::now();
  auto refused = daemon_get_json(closed, "/status");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().display().starts_with(daemon_url(closed, "/status") + ": Connection Failed"))
      << refused.error().display();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // Each row carries its limit: a read 5 s, a record posted 30 s, the two
  // that open a terminal session 120 s, a step without a body 10 s.
  EXPECT_EQ(models::routes::kStatusView.limit, 5s);
  EXPECT_EQ(models::routes::kDreamerTrigger.limit, 30s);
  EXPECT_EQ(models::routes::kIndexRebuild.limit, 30s);
  EXPECT_EQ(models::routes::kSkillSeedShape.limit, 120s);
  EXPECT_EQ(models::routes::kOwnSessionStart.limit, 120s);
  EXPECT_EQ(models::routes::kListenStarted.limit, 10s);
  EXPECT_EQ(models::routes::kListenAudio.limit, 120s);
  EXPECT_EQ(models::routes::kLifeMonthSave.limit, 30s);
}

TEST(DaemonCalls, RoutesNeedTheirSlashAndTheVaultsPortFile) {
  const std::filesystem::path root = vault_root_dir();
  const std::filesystem::path port_file = base::vault_cache_dir_for(root) / "daemon.port";
  std::filesystem::remove(port_file);
  auto slashless = daemon_post(models::PostRoute<models::NoBody>{"status"}, models::NoBody{});
  ASSERT_FALSE(slashless);
  EXPECT_EQ(slashless.error().display(), "daemon path \"status\" has no leading slash; it would splice into the port");
  EXPECT_FALSE(get_from_daemon("@example.com/"));
  EXPECT_EQ(get_from_daemon("/status").error().display(), "no daemon port file");
  EXPECT_EQ(daemon_post(models::routes::kClaudePrepare, models::NoBody{}).error().display(), "no daemon port file");
  EXPECT_EQ(filled_route_path(models::routes::kTrailToggle.path, {{"id", "a/b c"}}),
            "/breadcrumbs/sources/a%2Fb%20c/toggle");

  FakeDaemon daemon(canned("/status", 200, R"({"ok":false,"error":"busy"})"));
  std::filesystem::create_directories(port_file.parent_path());
  for (const auto& [text, port] :
       std::vector<std::pair<std::string, std::optional<std::uint16_t>>>{{" 21442\n", 21442},
                                                                         {"+21442", 21442},
                                                                         {"-1", std::nullopt},
                                                                         {"65536", std::nullopt},
                                                                         {"port", std::nullopt}}) {
    std::ofstream(port_file) << text;
    EXPECT_EQ(app_read_daemon_port(root), port) << text;
  }
  std::ofstream(port_file) << daemon.port();
  EXPECT_EQ(daemon_get_checked("/status").error().display(), "busy");
  std::filesystem::remove(port_file);
}

TEST(DaemonCalls, RepliesAreReadAsTheRoutesRecord) {
  const std::filesystem::path root = vault_root_dir();
  const std::filesystem::path port_file = base::vault_cache_dir_for(root) / "daemon.port";
  std::filesystem::create_directories(port_file.parent_path());
  constexpr models::GetRoute<models::ShapeBody> kShape{"/shape"};
  struct Case {
    std::string_view reply;
    std::string_view id_or_error;
  };
  const Case cases[] = {
      {R"({"id": "a", "more": 1})", "a"},
      {R"({"ok": true, "id": "b"})", "b"},
      {R"({"ok": false, "error": "busy"})", "busy"},
      {R"({"ok": false, "id": "c"})", "the daemon refused"},
      {R"({"id": 5})", "the daemon's /shape reply did not read: "},
      {R"({})", "the daemon's /shape reply did not read: "},
      {"not json", "the daemon's /shape reply did not parse: "},
  };
  for (const Case& c : cases) {
    FakeDaemon daemon(canned("/shape", 200, std::string(c.reply)));
    std::ofstream(port_file) << daemon.port();
    auto got = daemon_get(kShape);
    const std::string seen = got ? got->id : got.error().display();
    EXPECT_TRUE(seen.starts_with(c.id_or_error)) << c.reply << " -> " << seen;
    // A route that declares no record hands the reply on as it came.
    if (c.reply != "not json") {
      EXPECT_TRUE(daemon_get(models::GetRoute<>{"/shape"})) << c.reply;
    }
  }
  FakeDaemon echo(canned("/echo", 200, "{}"));
  constexpr models::PostRoute<models::ShapeBody, models::ShapeBody> kEchoed{"/echo"};
  auto posted = daemon_post_to(echo.port(), kEchoed, models::ShapeBody{.id = "hi"});
  ASSERT_FALSE(posted);
  EXPECT_TRUE(posted.error().display().starts_with("the daemon's /echo reply did not read: "))
      << posted.error().display();
  std::filesystem::remove(port_file);
}

TEST(DaemonCalls, AStepIsDoneOnlyWhenItsRecordSaysOk) {
  constexpr models::PostRoute<models::ShapeBody, models::OwnSessionReply> kStart{"/start"};
  struct Case {
    std::string_view reply;
    std::string_view session_or_error;
  };
  const Case cases[] = {
      {R"({"ok": true, "session": "s1"})", "s1"},
      {R"({"ok": false, "error": "busy"})", "busy"},
      {R"({"ok": false})", "not started"},
      // A refusal that names its reason goes on whole, for the page to word.
      {R"({"ok": false, "refused": "consent-pending", "error": "Not started: no consent"})",
       R"({"error":"Not started: no consent","ok":false,"refused":"consent-pending"})"},
      {R"({"ok": false, "refused": 3, "error": "busy"})", "busy"},
      // Not the record: the daemon's words when it has some, else the step's.
      {R"({"ok": "yes", "error": "odd"})", "odd"},
      {R"({"ok": true})", "not started"},
      {"not json", "not started"},
  };
  const auto answering = [](unsigned status, std::string body) {
    http::Router r;
    EXPECT_TRUE(
        r.add(http::Method::post, "/start",
              {[status, body](http::Request&) { return http::Reply::json(body, status); }, http::BodyUse::json}));
    return r;
  };
  for (const Case& c : cases) {
    FakeDaemon daemon(answering(200, std::string(c.reply)));
    auto got = daemon_step(kStart, models::ShapeBody{.id = "x"}, "not started", daemon.port());
    EXPECT_EQ(got ? got->session : got.error().display(), c.session_or_error) << c.reply;
  }
  FakeDaemon failing(answering(500, R"({"ok": false, "error": "lost"})"));
  auto lost = daemon_step(kStart, models::ShapeBody{.id = "x"}, "not started", failing.port());
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().display(), daemon_url(failing.port(), "/start") + ": status code 500");
}

TEST(DaemonCalls, TextEncoders) {
  EXPECT_EQ(percent_encode("a b/\xC3\xA9~"), "a%20b%2F%C3%A9%7E");
  EXPECT_EQ(percent_encode("2024-05"), "2024-05");
  EXPECT_EQ(percent_encode(""), "");
  EXPECT_EQ(base64_encode("abc"), "YWJj");
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_EQ(base64_encode("a"), "YQ==");
  EXPECT_EQ(base64_encode(""), "");
}

TEST(DaemonCalls, TheVaultArgument) {
  const char* none[] = {"fennick_windows"};
  const char* spaced[] = {"fennick_windows", "--vault", "/v/one"};
  const char* joined[] = {"fennick_windows", "--vault=/v/two", "--vault", "/v/three"};
  const char* empty[] = {"fennick_windows", "--vault="};
  const char* last[] = {"fennick_windows", "--vault"};
  choose_vault_from_args(3, spaced);
  EXPECT_EQ(vault_root_dir(), "/v/one");
  choose_vault_from_args(4, joined);
  EXPECT_EQ(vault_root_dir(), "/v/two");
  choose_vault_from_args(2, empty);
  EXPECT_EQ(chosen_vault(), std::nullopt);
  EXPECT_TRUE(has_vault_argument(2, empty));
  choose_vault_from_args(2, last);
  EXPECT_EQ(chosen_vault(), std::nullopt);
  EXPECT_TRUE(has_vault_argument(2, last));
  EXPECT_FALSE(has_vault_argument(1, none));
  choose_vault_from_args(1, none);
  EXPECT_EQ(vault_root_dir(), home_product_dir());
}

// ---- The progress relay ----

TEST(ProgressRelay, LinesBecomeTableEntriesAndPageEvents) {
  NullShell shell;
  relay_progress_line(
      R"(data: {"event":"asset-status-updated","payload":{"file_path":"/a.m4a","status":"queued","progress_percent":10}})",
      shell);
  relay_progress_line(
      R"(data:{"event":"asset-status-updated","payload":{"file_path":"/a.m4a","status":"done","item_type":"voice_memo"}})",
      shell);
  // A payload that is not the daemon's progress record is skipped whole.
  relay_progress_line(
      R"(data: {"event":"asset-status-updated","payload":{"file_path":"/a.m4a","status":"lost","partial_text":7}})",
      shell);
  relay_progress_line(R"(data: {"event":"asset-status-updated"})", shell);
  relay_progress_line(R"(data: {"event":"migration-progress","payload":{}})", shell);
  relay_progress_line(": ping", shell);
  relay_progress_line("data: {not json", shell);
  relay_progress_line(R"(event: registry-updated)", shell);
  relay_progress_line(R"(data: {"event":"registry-updated","payload":null})", shell);
  relay_progress_line(R"(data: {"event":"questions-changed","payload":{"added_or_modified":["/q/a.md"],"removed":[]}})",
                      shell);
  const auto events = shell.events();
  // An "asset-status-updated" without a payload stores nothing but still tells the page.
  // The page is told the event's name alone, as a JSON string.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].name, "progress:changed");
  EXPECT_EQ(events[0].payload_json, R"("asset-status-updated")");
  EXPECT_EQ(events[3].payload_json, R"("asset-status-updated")");
  EXPECT_EQ(events[4].payload_json, R"("registry-updated")");
  EXPECT_EQ(events[5].payload_json, R"("questions-changed")");
  auto entry = progress_entry_of("/a.m4a");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->status, "done");
  EXPECT_EQ(entry->progress_percent, std::nullopt);  // the newer record replaces the older whole
}

// An event stream that sends the lines a test pushes, then ends (or, kept
// open, says nothing more: only the server's pings come after).
class Lines : public http::EventStream {
 public:
  explicit Lines(std::deque<std::string> messages, bool kept_open = false)
      : messages_(std::move(messages)), kept_open_(kept_open) {}
  Poll poll(std::string& message) override {
    std::lock_guard lock(mutex_);
    if (messages_.empty()) return kept_open_ ? Poll::empty : Poll::closed;
    message = std::move(messages_.front());
    messages_.pop_front();
    return Poll::message;
  }
  void on_ready(std::function<void()> wake) override {
    std::lock_guard lock(mutex_);
    if (!messages_.empty() || !kept_open_) wake();
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> messages_;
  bool kept_open_;
};

// The event as the daemon's stream writes it, with data of its own.
std::string sent_event(const std::string& name) {
  auto payload = json::parse(R"({"file_path":"/v/Registry/a.md","count":2})");
  return runtime::event_json({.event = name, .payload = *payload});
}

http::Router progress_route(std::string event, bool kept_open = false) {
  http::Router r;
  auto added = r.add(http::Method::get, "/progress", {[event, kept_open](http::Request&) {
                       http::Reply reply;
                       reply.stream = std::make_shared<Lines>(
                           std::deque<std::string>{"data: " + sent_event(event) + "\n\n"}, kept_open);
                       return reply;
                     }});
  EXPECT_TRUE(added);
  return r;
}

TEST(ProgressRelay, FollowsTheDaemonToItsNewPort) {
  NullShell shell;
  auto first = std::make_unique<FakeDaemon>(progress_route("registry-updated"));
  std::atomic<std::uint16_t> port{first->port()};
  ProgressRelay relay(
      shell, [&]() -> std::optional<std::uint16_t> { return port.load(); }, 100ms);
  // The page is told the name alone, whatever data the daemon sent with it.
  auto saw = [&](std::string_view payload) {
    for (int i = 0; i < 200; ++i) {
      for (const auto& e : shell.events()) {
        if (e.payload_json == payload) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  // The page gets the daemon's event byte for byte, its data with it.
  EXPECT_TRUE(saw(R"("registry-updated")"));
  first.reset();
  FakeDaemon second(progress_route("timeline-updated"));
  port = second.port();
  EXPECT_TRUE(saw(R"("timeline-updated")"));
}

// Words said while no stream was followed (before the daemon listened, or
// while it restarted) are lost: a stream taken up counts the badge again,
// though no word of the daemon's asks it.
TEST(ProgressRelay, AStreamTakenUpCountsTheBadgeAgain) {
  NullShell shell;
  std::atomic<int> counted{0};
  watchdog::LiveWatchdogHost::Hooks hooks;
  hooks.open_questions = [&](const std::filesystem::path&) {
    ++counted;
    return std::uint64_t{0};
  };
  daemon::Owned owned;
  tray::Shown shown;
  auto host = std::make_shared<watchdog::LiveWatchdogHost>(std::move(hooks), owned, shown);
  watchdog::BadgeRecounts recounts(host, 10ms);
  FakeDaemon first(progress_route("registry-updated"));
  std::atomic<std::uint16_t> port{first.port()};
  ProgressRelay relay(
      shell, [&]() -> std::optional<std::uint16_t> { return port.load(); }, 100ms);
  const auto counts_reach = [&](std::uint64_t n) {
    // Only a cut-off for a failing run.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (recounts.counts() < n && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
    return recounts.counts() >= n;
  };
  EXPECT_TRUE(counts_reach(1));
  EXPECT_GE(counted.load(), 1);
}

// The ids of this process's threads named `name`.
std::set<std::string> threads_named(std::string_view name) {
  std::set<std::string> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string got;
    if (std::getline(comm, got) && got == name) found.insert(task.path().filename().string());
  }
  return found;
}

long voluntary_switches(const std::string& tid) {
  std::ifstream status("/proc/self/task/" + tid + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(line.find(':') + 1));
  return -1;
}

// A stream that stays open with nothing to say costs its reader no wake:
// the reader waits on the socket and on its stop alone, and the stop still
// ends the wait at once.
TEST(ProgressRelay, AQuietStreamIsWaitedOnWithoutWakes) {
  NullShell shell;
  FakeDaemon daemon(progress_route("registry-updated", true));
  const auto before = threads_named("progress-relay");
  auto relay = std::make_unique<ProgressRelay>(
      shell, [&]() -> std::optional<std::uint16_t> { return daemon.port(); }, 100ms);
  std::string tid;
  for (int i = 0; i < 1500 && tid.empty(); ++i) {
    for (const std::string& t : threads_named("progress-relay"))
      if (!before.contains(t)) tid = t;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(tid.empty());
  // The one event read, the reader goes back to its wait.
  for (int i = 0; i < 1500 && shell.events().empty(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(shell.events().size(), 1u);
  const long at = voluntary_switches(tid);
  std::this_thread::sleep_for(4s);
  // A wait in steps wakes every step (a few hundred milliseconds, or a
  // second); the wait on the stream itself only as it settles after the
  // event.
  EXPECT_LE(voluntary_switches(tid) - at, 2);
  relay.reset();
  EXPECT_TRUE(threads_named("progress-relay").size() == before.size());
}

}  // namespace
}  // namespace qm::desktop
