#include "core-lib/daemon/verify/browser_check.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/verify/automation_port.h"
#include "core-lib/daemon/verify/browser_check_progress.h"
#include "core-lib/daemon/verify/browser_repair.h"
#include "core-lib/daemon/verify/photos_check.h"
#include "core-lib/integrations/download_counters.h"
#include "base/testing/http_test_server.h"
#include "base/testing/log_capture.h"
#include "platform/loopback_listener.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

using namespace std::chrono_literals;
using Kind = InstallTaskResult::Kind;

// Every test starts from a fresh process's progress and counters.
class BrowserCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    reset_browser_progress();
    forget_browser_installs();
    integrations::browser_download_bytes = 0;
    integrations::browser_download_active = false;
    integrations::node_download_bytes = 0;
    integrations::node_download_active = false;
  }
};

integrations::NodeRuntime system_node() { return {integrations::NodeRuntime::Kind::system, "v22.3.0", {}}; }

// Steps where everything before the session is in place and the session
// reports through `write_result` (given the result file's path).
struct FakeCheck {
  qm::testing::TempDir vault;
  std::vector<std::string> killed;
  std::vector<std::string> opened;
  std::string prompt;
  PortOwner port_before{PortOwner::Kind::free};
  PortOwner port_after{PortOwner::Kind::mine};
  int probes = 0;
  std::function<void(const std::string& result_file)> write_result = [](const std::string&) {};
  std::function<Result<std::string>(const std::string&)> capture = [](const std::string&) -> Result<std::string> {
    return std::string("working...");
  };

  BrowserCheckSteps steps() {
    BrowserCheckSteps s;
    s.chrome_installed = [] { return true; };
    s.install_chrome = [] { return InstallTaskResult{}; };
    s.ensure_node = [] { return InstallTaskResult{Kind::ok, {}, system_node()}; };
    s.probe_port = [this] { return probes++ == 0 ? port_before : port_after; };
    s.codex = [] { return false; };
    s.find_agent = [] { return std::optional<std::string>("/usr/bin/claude"); };
    s.signed_in = [](bool) { return true; };
    s.engine_passed = [] { return false; };
    s.vault_root = [this] { return vault.path().string(); };
    s.session.start = [this](const std::string&, const std::string& p, const std::filesystem::path&) {
      prompt = p;
      const std::string marker = "Then write to `";
      const auto at = p.find(marker) + marker.size();
      write_result(p.substr(at, p.find('`', at) - at));
      return Result<std::string>(std::string("tf-browser-verify-v0-1"));
    };
    s.session.first_run_reason = [] { return std::optional<std::string>(); };
    s.session.capture = [this](const std::string& name) { return capture(name); };
    s.session.last_line = [](const std::string&) { return std::optional<std::string>("Installing the helper now"); };
    s.session.signed_out_reason = [](const std::string&) { return std::optional<std::string>(); };
    s.session.reap_earlier = [](std::string_view) {};
    s.session.kill = [this](const std::string& name) { killed.push_back(name); };
    s.session.open_page = [this](std::string_view a) { opened.emplace_back(a); };
    s.timing.install_tick = 10ms;
    s.timing.install_stall = 300ms;
    s.timing.install_limit = 600ms;
    s.timing.session_poll = 10ms;
    s.timing.still_screen = 200ms;
    s.timing.session_budget = 3s;
    s.timing.session_min = 1s;
    s.timing.session_max = 2s;
    return s;
  }
};

void write_check_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST_F(BrowserCheckTest, ProgressSettersKeepSessionAndClearLastLineWhenStopped) {
  EXPECT_EQ(browser_progress_json(browser_progress_snapshot()), R"({"stage":"","running":false})");
  set_browser_stage("verify_stage_driving", "driving", std::string("tf-browser-verify-a-1"), true);
  set_browser_last_line(std::string("Installing browser-automation"));
  set_browser_stage_with_args("verify_stage_node_downloading", "5 MB", {{"mb", "5"}});
  EXPECT_EQ(browser_progress_json(browser_progress_snapshot()),
            R"({"stage":"5 MB","stage_key":"verify_stage_node_downloading","session":"tf-browser-verify-a-1",)"
            R"("last_line":"Installing browser-automation","running":true,"args":{"mb":"5"}})");
  finish_browser_progress();
  EXPECT_EQ(browser_progress_json(browser_progress_snapshot()),
            R"({"stage":"","session":"tf-browser-verify-a-1","running":false})");
}

TEST_F(BrowserCheckTest, LanguageTagsOtherThanEnglishAreKept) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"language":" de "})", "de"},
      {R"({"language":"pt-BR"})", "pt-BR"},
      {R"({"language":"EN"})", std::nullopt},
      {R"({"language":"en-GB"})", std::nullopt},
      {R"({"language":"e"})", std::nullopt},
      {R"({"language":"abcdefghijklm"})", std::nullopt},
      {R"({"language":"1de"})", std::nullopt},
      {R"({"language":"de_DE"})", std::nullopt},
      {R"({"language":3})", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(read_browser_check_language(body), want) << body;
}

TEST_F(BrowserCheckTest, InstallOutcomesAndTheirLogLines) {
  qm::testing::LogCapture capture;
  const auto start = std::chrono::steady_clock::now();
  set_browser_stage("verify_stage_node", "node", std::nullopt, true);
  const models::CheckResult stalled = install_stalled_result(start, "Node.js");
  EXPECT_FALSE(browser_progress_snapshot().running);
  EXPECT_EQ(stalled.error, "Node.js download: no new bytes for 180 s");
  EXPECT_EQ(json::to_text(json::Value(stalled.params)), R"({"what":"Node.js"})");
  EXPECT_FALSE(stalled.skipped);

  models::CheckResult installing = install_still_running_result(start);
  EXPECT_TRUE(installing.skipped);
  EXPECT_FALSE(installing.ok);
  integrations::browser_download_bytes = 3'500'000;
  integrations::node_download_bytes = 600'000;
  installing.ok = true;  // the install line wins whatever the flags say
  record_check_result("browser", installing);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].level, log::Level::info);
  EXPECT_EQ(capture.lines()[0].message,
            fmt::format("verify browser: install still running (4 MB so far), the screen asks again ({} ms)",
                        installing.latency_ms));
}

TEST_F(BrowserCheckTest, ChromeIsFoundByProgramOrInstallPlace) {
  auto none = [](std::string_view) { return std::optional<std::string>(); };
  std::vector<std::string> tested;
  auto only_opt = [&](const std::filesystem::path& p) {
    tested.push_back(p.string());
    return p == "/opt/google/chrome/chrome";
  };
  EXPECT_EQ(find_chrome(none, only_opt), "/opt/google/chrome/chrome");
  EXPECT_EQ(
      find_chrome(
          [](std::string_view n) { return n == "google-chrome" ? std::optional<std::string>("/x/gc") : std::nullopt; },
          [](const std::filesystem::path&) { return false; }),
      "/x/gc");
  EXPECT_EQ(find_chrome(none, [](const std::filesystem::path&) { return false; }), std::nullopt);
}

// --- the automation port ---------------------------------------------------

TEST_F(BrowserCheckTest, PortCommandAnswers) {
  using P = PortProbe;
  const std::tuple<bool, int, std::string, P> cases[] = {
      {true, 0, "9222\r\n", {P::Kind::port, 9222}},
      {true, 0, " +9300 ", {P::Kind::port, 9300}},
      {true, 0, "abc", {}},
      {true, 0, "0", {}},
      {true, 0, "", {}},
      {true, 0, "+", {}},
      {true, 0, "-5", {}},
      {true, 0, "65536", {}},
      {true, 0, "65535", {P::Kind::port, 65535}},
      {true, 1, "", {P::Kind::port, 9223}},
      {true, 127, "", {P::Kind::not_installed}},
      {true, 126, "", {P::Kind::not_installed}},
      {false, 0, "9222", {}},
  };
  for (const auto& [ran, code, out, want] : cases) EXPECT_EQ(classify_port_probe(ran, code, out), want) << out;
}

// A helper that answers `port` with the given runs in turn and `launch
// --status` with `status_code`.
struct FakeHelper {
  FakeHelper(std::vector<HelperRun> runs = {}, int status = 1) : port_runs(std::move(runs)), status_code(status) {}
  std::vector<HelperRun> port_runs;
  int status_code = 1;
  int port_calls = 0;
  HelperRun operator()(const std::vector<std::string>& args, std::chrono::milliseconds) {
    if (args == std::vector<std::string>{"port"}) {
      const HelperRun run = port_runs.at(std::min<std::size_t>(port_calls, port_runs.size() - 1));
      ++port_calls;
      return run;
    }
    return HelperRun::exited(status_code);
  }
};

TEST_F(BrowserCheckTest, PortProbeOutcomes) {
  auto helper = std::make_shared<FakeHelper>();
  AutomationPortSteps steps = default_automation_port_steps();
  steps.helper = [helper](const auto& a, auto l) { return (*helper)(a, l); };

  helper->port_runs = {HelperRun::exited(127)};
  EXPECT_EQ(probe_automation_port(steps).kind, PortOwner::Kind::unknown);
  EXPECT_EQ(helper->port_calls, 1);  // not installed: no second attempt

  *helper = FakeHelper{{HelperRun::not_ran(), HelperRun::exited(0, "x")}};
  EXPECT_EQ(probe_automation_port(steps).kind, PortOwner::Kind::unknown);
  EXPECT_EQ(helper->port_calls, 2);

  // A real listener of this account that answers the DevTools endpoint.
  qm::testing::HttpTestServer devtools([](const qm::testing::TestRequest& r) {
    return r.target == "/json/version" ? qm::testing::Reply::make(200, {}, R"({"Browser":"Chromium"})")
                                       : qm::testing::Reply::make(404, {}, "");
  });
  *helper = FakeHelper{{HelperRun::not_ran(), HelperRun::exited(0, std::to_string(devtools.port()))}};
  EXPECT_EQ(probe_automation_port(steps), PortOwner{PortOwner::Kind::mine});

  // 404 counts as nothing answering: the helper's own status decides.
  qm::testing::HttpTestServer not_devtools(
      [](const qm::testing::TestRequest&) { return qm::testing::Reply::make(404, {}, ""); });
  *helper = FakeHelper{{HelperRun::exited(0, std::to_string(not_devtools.port()))}, 0};
  EXPECT_EQ(probe_automation_port(steps).kind, PortOwner::Kind::mine);
  *helper = FakeHelper{{HelperRun::exited(0, std::to_string(not_devtools.port()))}, 1};
  EXPECT_EQ(probe_automation_port(steps).kind, PortOwner::Kind::free);
}

// A loopback listener opened by another user (nobody) that answers every
// request with 200; only root can make one.
class ForeignListener {
 public:
  ForeignListener() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
      auto listener = platform::listen_loopback({.backlog = 8});
      if (!listener) ::_exit(1);
      const std::uint16_t port = listener->port();
      if (::write(fds[1], &port, sizeof port) != sizeof port) ::_exit(1);
      while (true) {
        const int c = listener->accept();
        if (c < 0) continue;
        char buffer[4096];
        (void)::read(c, buffer, sizeof buffer);
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        (void)::write(c, reply, sizeof reply - 1);
        ::close(c);
      }
    }
    ::close(fds[1]);
    if (::read(fds[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    ::close(fds[0]);
  }
  ~ForeignListener() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(BrowserCheckTest, BrowserOfAnotherAccountOnThePortIsForeign) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can open a listener as another user";
  ForeignListener foreign;
  ASSERT_NE(foreign.port(), 0);
  AutomationPortSteps steps = default_automation_port_steps();
  steps.helper = [&](const std::vector<std::string>&, std::chrono::milliseconds) {
    return HelperRun::exited(0, std::to_string(foreign.port()));
  };
  EXPECT_EQ(probe_automation_port(steps), (PortOwner{PortOwner::Kind::foreign, foreign.port()}));
}

TEST_F(BrowserCheckTest, LaunchAnswers) {
  AutomationPortSteps steps;
  auto with = [&](HelperRun run) {
    steps.helper = [run](const std::vector<std::string>&, std::chrono::milliseconds) { return run; };
    return launch_automation_browser(steps, 90s);
  };
  EXPECT_EQ(with(HelperRun::exited(0)), std::nullopt);
  EXPECT_EQ(with(HelperRun::exited(127)), "browser-automation is not installed");
  EXPECT_EQ(with(HelperRun::exited(3, "", "port busy\n")), "browser-automation launch exited 3: port busy");
  EXPECT_EQ(with(HelperRun::not_ran()), "browser-automation launch did not finish within 90 s");
  HelperRun unstartable;
  unstartable.start_error = "Permission denied (os error 13)";
  EXPECT_EQ(with(unstartable), "could not run browser-automation: Permission denied (os error 13)");
}

// --- the check before the session -------------------------------------------

TEST_F(BrowserCheckTest, OutcomesBeforeTheSession) {
  struct Case {
    std::string name;
    std::function<void(BrowserCheckSteps&)> change;
    std::string key;
    bool skipped;
    std::optional<std::string> error;
  };
  auto chrome_fails = [](Kind kind) {
    return [kind](BrowserCheckSteps& s) {
      s.chrome_installed = [] { return false; };
      s.install_chrome = [kind] { return InstallTaskResult{kind, "Setup(\"no\")", std::nullopt}; };
    };
  };
  auto node_fails = [](Kind kind) {
    return [kind](BrowserCheckSteps& s) {
      s.ensure_node = [kind] { return InstallTaskResult{kind, "Checksum(\"bad\")", std::nullopt}; };
    };
  };
  const Case cases[] = {
      {"chrome download", chrome_fails(Kind::download), "verify_browser_chrome_download_failed", false,
       "Setup(\"no\")"},
      {"chrome unverified", chrome_fails(Kind::unverified), "verify_browser_chrome_unverified", false, "Setup(\"no\")"},
      {"chrome setup", chrome_fails(Kind::setup), "verify_browser_chrome_failed", false, "Setup(\"no\")"},
      {"chrome task throws",
       [](BrowserCheckSteps& s) {
         s.chrome_installed = [] { return false; };
         s.install_chrome = []() -> InstallTaskResult { throw std::runtime_error("installer crashed"); };
       },
       "verify_browser_chrome_failed", false, "installer crashed"},
      {"foreign port",
       [](BrowserCheckSteps& s) { s.probe_port = [] {
                                    return PortOwner{PortOwner::Kind::foreign, 9223};
                                  }; },
       "verify_browser_port_taken", false,
       "a CDP browser this account did not start is answering on the automation port"},
      {"claude missing", [](BrowserCheckSteps& s) { s.find_agent = [] { return std::optional<std::string>(); }; },
       "verify_browser_engine_missing", true, std::nullopt},
      {"codex missing",
       [](BrowserCheckSteps& s) {
         s.codex = [] { return true; };
         s.find_agent = [] { return std::optional<std::string>(); };
       },
       "verify_browser_engine_missing_codex", true, std::nullopt},
      {"signed out", [](BrowserCheckSteps& s) { s.signed_in = [](bool) { return false; }; },
       "verify_browser_waiting_signin", true, std::nullopt},
      {"no vault", [](BrowserCheckSteps& s) { s.vault_root = [] { return std::string(); }; }, "verify_browser_no_vault",
       true, std::nullopt},
      {"vault deleted", [](BrowserCheckSteps& s) { s.vault_root = [] { return std::string("/nonexistent/vault"); }; },
       "verify_browser_no_vault", true, std::nullopt},
      {"node download", node_fails(Kind::download), "verify_browser_node_download_failed", false, "Checksum(\"bad\")"},
      {"node checksum", node_fails(Kind::checksum), "verify_browser_node_checksum", false, "Checksum(\"bad\")"},
      {"node setup", node_fails(Kind::setup), "verify_browser_node_failed", false, "Checksum(\"bad\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    FakeCheck fake;
    BrowserCheckSteps steps = fake.steps();
    c.change(steps);
    const models::CheckResult r = verify_browser("", steps);
    EXPECT_EQ(r.key, c.key);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.skipped, c.skipped);
    EXPECT_EQ(r.error, c.error);
    EXPECT_FALSE(browser_progress_snapshot().running);
    EXPECT_TRUE(fake.prompt.empty()) << "no session may start";
  }
}

TEST_F(BrowserCheckTest, PortTakenMessageNamesThePort) {
  FakeCheck fake;
  fake.port_before = {PortOwner::Kind::foreign, 9333};
  const models::CheckResult r = verify_browser("", fake.steps());
  EXPECT_NE(r.message.find("on port 9333, and this account didn't start it"), std::string::npos);
  EXPECT_EQ(json::to_text(json::Value(r.params)), R"({"port":"9333"})");
}

TEST_F(BrowserCheckTest, SignedOutAgentGoesOnOnceTheEngineCheckPassed) {
  FakeCheck fake;
  fake.write_result = [](const std::string& path) { write_check_file(path, R"({"ok":true})"); };
  BrowserCheckSteps steps = fake.steps();
  steps.codex = [] { return true; };
  steps.signed_in = [](bool) { return false; };
  steps.engine_passed = [] { return true; };
  EXPECT_EQ(verify_browser("", steps).key, "verify_browser_works");
}

TEST_F(BrowserCheckTest, StuckDownloadIsAbortedAsStalled) {
  FakeCheck fake;
  BrowserCheckSteps steps = fake.steps();
  steps.chrome_installed = [] { return false; };
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  steps.install_chrome = [released] {
    integrations::browser_download_bytes = 5'767'168;
    integrations::browser_download_active = true;
    released.wait();
    return InstallTaskResult{};
  };
  const models::CheckResult r = verify_browser("", steps);
  release->set_value();
  EXPECT_EQ(r.key, "verify_browser_install_stalled");
  EXPECT_EQ(json::to_text(json::Value(r.params)), R"({"what":"Google Chrome"})");
  EXPECT_FALSE(browser_progress_snapshot().running);
}

TEST_F(BrowserCheckTest, MovingDownloadIsLeftRunningAndAdoptedByTheNextCheck) {
  FakeCheck fake;
  BrowserCheckSteps steps = fake.steps();
  steps.timing.install_stall = 10s;
  steps.chrome_installed = [] { return false; };
  auto starts = std::make_shared<std::atomic<int>>(0);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  steps.install_chrome = [starts, stop] {
    ++*starts;
    integrations::browser_download_active = true;
    while (!*stop) {
      integrations::browser_download_bytes += 262'144;
      std::this_thread::sleep_for(5ms);
    }
    return InstallTaskResult{Kind::setup, "stopped", std::nullopt};
  };
  const models::CheckResult first = verify_browser("", steps);
  EXPECT_EQ(first.key, "verify_browser_installing");
  EXPECT_TRUE(first.skipped);
  const BrowserCheckProgress shown = browser_progress_snapshot();
  EXPECT_TRUE(shown.running);
  EXPECT_EQ(shown.stage_key, "verify_stage_chrome_downloading");
  const std::string mb = shown.args.at("mb");
  EXPECT_EQ(shown.stage, "Downloading Google Chrome, the browser I work in \u2014 " + mb + " MB so far\u2026");

  // The next check watches the same install instead of starting another.
  std::thread stopper([stop] {
    std::this_thread::sleep_for(100ms);
    *stop = true;
  });
  const models::CheckResult second = verify_browser("", steps);
  stopper.join();
  EXPECT_EQ(second.key, "verify_browser_chrome_failed");
  EXPECT_EQ(second.error, "stopped");
  EXPECT_EQ(*starts, 1);
}

TEST_F(BrowserCheckTest, DownloadStageShowsWholeMebibytesFromOneOn) {
  FakeCheck fake;
  BrowserCheckSteps steps = fake.steps();
  std::vector<BrowserCheckProgress> seen;
  steps.ensure_node = [&] {
    integrations::node_download_active = true;
    for (std::uint64_t bytes : {1'048'575ull, 5'767'168ull}) {
      integrations::node_download_bytes = bytes;
      std::this_thread::sleep_for(60ms);
      seen.push_back(browser_progress_snapshot());
    }
    return InstallTaskResult{Kind::download, "gone", std::nullopt};
  };
  verify_browser("", steps);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].stage_key, "verify_stage_node");
  EXPECT_EQ(seen[1].stage_key, "verify_stage_node_downloading");
  EXPECT_EQ(seen[1].args.at("mb"), "5");
}

// --- the session -------------------------------------------------------------

TEST_F(BrowserCheckTest, SessionVerdicts) {
  struct Case {
    std::string name;
    std::string file;
    PortOwner after;
    std::optional<std::string> key;
    bool ok;
    std::string message;
    std::optional<std::string> text;
    std::optional<std::string> model;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"pass",
       R"({"ok":true,"message":"Works now","detail":"installed 0.7.4","cli_version":"0.7.4"})",
       {PortOwner::Kind::mine},
       "verify_browser_works",
       true,
       "Works now",
       "installed 0.7.4",
       "0.7.4",
       std::nullopt},
      {"pass without message",
       R"({"ok":true})",
       {PortOwner::Kind::mine},
       "verify_browser_works",
       true,
       "Browser automation is working",
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"nobody listening",
       R"({"ok":true,"detail":"d","cli_version":"1"})",
       {PortOwner::Kind::free},
       "verify_browser_port_free",
       false,
       "It reported success, but nothing is listening on the automation port \u2014 no browser is running to have done "
       "it.",
       std::nullopt,
       std::nullopt,
       "nothing is answering on the automation port after a pass"},
      {"foreign after pass",
       R"({"ok":true})",
       {PortOwner::Kind::foreign, 9223},
       "verify_browser_foreign_chrome",
       false,
       "It reported success, but the browser it drove was not one this account started \u2014 on a shared Mac that "
       "means another user's Chrome, and nothing happened in yours. Quit Chrome there, then run this check again.",
       std::nullopt,
       std::nullopt,
       "a CDP browser this account did not start is answering on the automation port"},
      {"unknown after pass",
       R"({"ok":true})",
       {PortOwner::Kind::unknown},
       "verify_browser_port_unknown",
       false,
       "It reported success, but I could not find out which browser it drove: the browser helper did not answer when "
       "I asked. Run this check again.",
       std::nullopt,
       std::nullopt,
       "browser-automation port did not answer after a pass"},
      {"failed without message",
       R"({"ok":false,"error":"npm refused"})",
       {PortOwner::Kind::mine},
       "verify_browser_not_verified",
       false,
       "Browser automation could not be verified",
       "working...",
       std::nullopt,
       "npm refused"},
      {"failed with message",
       R"({"ok":false,"message":"Kein Zugriff"})",
       {PortOwner::Kind::mine},
       std::nullopt,
       false,
       "Kein Zugriff",
       "working...",
       std::nullopt,
       std::nullopt},
      {"ok as text",
       R"({"ok":"true"})",
       {PortOwner::Kind::mine},
       "verify_browser_not_verified",
       false,
       "Browser automation could not be verified",
       "working...",
       std::nullopt,
       std::nullopt},
      {"windows path",
       "\xEF\xBB\xBF{\"ok\":true,\"detail\":\"C:\\Users\\me\\x\"}",
       {PortOwner::Kind::mine},
       "verify_browser_works",
       true,
       "Browser automation is working",
       "C:\\Users\\me\\x",
       std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    FakeCheck fake;
    fake.port_after = c.after;
    fake.write_result = [&](const std::string& path) { write_check_file(path, c.file); };
    const models::CheckResult r = verify_browser("", fake.steps());
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_FALSE(r.skipped);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.model, c.model);
    EXPECT_EQ(r.error, c.error);
    // Only a reported pass is checked on the port again.
    const bool reported_pass = c.file.find("\"ok\":true") != std::string::npos;
    EXPECT_EQ(fake.probes, reported_pass ? 2 : 1);
    EXPECT_EQ(fake.killed, std::vector<std::string>{"tf-browser-verify-v0-1"});
    EXPECT_TRUE(fake.opened.empty()) << "Claude Code opens the page itself";
    const BrowserCheckProgress p = browser_progress_snapshot();
    EXPECT_FALSE(p.running);
    EXPECT_EQ(p.session, "tf-browser-verify-v0-1");
    EXPECT_EQ(p.last_line, std::nullopt);
  }
}

TEST_F(BrowserCheckTest, CodexPassOpensTheCheckPage) {
  FakeCheck fake;
  fake.write_result = [](const std::string& path) { write_check_file(path, R"({"ok":true})"); };
  BrowserCheckSteps steps = fake.steps();
  steps.codex = [] { return true; };
  EXPECT_EQ(verify_browser(R"({"language":"de"})", steps).key, "verify_browser_works");
  EXPECT_EQ(fake.opened, std::vector<std::string>{browser_check_page().address});
  EXPECT_NE(fake.prompt.find("Go straight to step 5."), std::string::npos);
  EXPECT_NE(fake.prompt.find("BCP 47 tag is \"de\""), std::string::npos);
}

TEST_F(BrowserCheckTest, PlainTextResultSettlesAsNotVerified) {
  FakeCheck fake;
  fake.write_result = [](const std::string& path) { write_check_file(path, "done, it works"); };
  const models::CheckResult r = verify_browser("", fake.steps());
  EXPECT_EQ(r.key, "verify_browser_not_verified");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(fake.probes, 1) << "a settled text is no reported pass";
}

TEST_F(BrowserCheckTest, StillScreenEndsTheSession) {
  const std::tuple<std::string, bool, std::string> cases[] = {
      {"Please run /login to continue", false, "verify_browser_signed_out"},
      {"Please run /login to continue", true, "verify_browser_signed_out_codex"},
      {"Thinking about nothing in particular", false, "verify_browser_session_failed"},
  };
  for (const auto& [screen, codex, key] : cases) {
    SCOPED_TRACE(screen);
    reset();
    FakeCheck fake;
    fake.capture = [screen](const std::string&) { return Result<std::string>(screen); };
    BrowserCheckSteps steps = fake.steps();
    steps.codex = [codex] { return codex; };
    const models::CheckResult r = verify_browser("", steps);
    EXPECT_EQ(r.key, key);
    EXPECT_EQ(r.text, screen);
    EXPECT_EQ(fake.killed.size(), 1u);
  }
}

TEST_F(BrowserCheckTest, SweptSessionIsSignedOut) {
  FakeCheck fake;
  BrowserCheckSteps steps = fake.steps();
  steps.session.signed_out_reason = [](const std::string&) { return std::optional<std::string>("login screen"); };
  const models::CheckResult r = verify_browser("", steps);
  EXPECT_EQ(r.key, "verify_browser_signed_out");
  EXPECT_EQ(r.error, "login screen");
  EXPECT_EQ(r.message, "Claude Code is signed out on this Mac \u2014 sign in, then run this check again.");
}

TEST_F(BrowserCheckTest, SessionThatNeverReportsIsLeftRunning) {
  FakeCheck fake;
  int polls = 0;
  fake.capture = [&](const std::string&) { return Result<std::string>("step " + std::to_string(polls++)); };
  const models::CheckResult r = verify_browser("", fake.steps());
  EXPECT_EQ(r.key, "verify_browser_timed_out");
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_TRUE(fake.killed.empty());
  EXPECT_EQ(browser_progress_snapshot().session, "tf-browser-verify-v0-1");
  EXPECT_FALSE(browser_progress_snapshot().running);
}

TEST_F(BrowserCheckTest, SessionStartFailures) {
  const std::tuple<std::string, std::optional<std::string>, std::optional<std::string>, std::string> cases[] = {
      {"  ", "it has never been run on this Mac", "verify_browser_claude_onboarding",
       "Could not start the setup session"},
      {"", std::nullopt, "verify_browser_session_failed", "Could not start the setup session"},
      {"tmux not found", std::nullopt, std::nullopt, "tmux not found"},
  };
  for (const auto& [text, first_run, key, message] : cases) {
    SCOPED_TRACE(text);
    FakeCheck fake;
    BrowserCheckSteps steps = fake.steps();
    steps.session.start = [text](const std::string&, const std::string&, const std::filesystem::path&) {
      return Result<std::string>(std::unexpected(Error(text)));
    };
    steps.session.first_run_reason = [first_run] { return first_run; };
    const models::CheckResult r = verify_browser("", steps);
    EXPECT_EQ(r.key, key);
    EXPECT_EQ(r.message, message);
    EXPECT_EQ(r.error, text);
  }
}

TEST_F(BrowserCheckTest, SessionTimeIsClamped) {
  const BrowserCheckTiming timing;
  EXPECT_EQ(browser_session_time(timing, 100s), 420s);
  EXPECT_EQ(browser_session_time(timing, 400s), 240s);
  EXPECT_EQ(browser_session_time(timing, 250'900ms), 330s);
}

// --- the repair session's pieces -------------------------------------------

TEST_F(BrowserCheckTest, ResultFileReading) {
  auto kind = [](const RepairRead& r) { return r.index(); };
  EXPECT_EQ(kind(classify_result_file("\xEF\xBB\xBF{\"ok\": true}", std::nullopt)), 0u);
  auto escaped = classify_result_file(R"({"detail":"a\nb"})", std::nullopt);
  ASSERT_EQ(kind(escaped), 0u);
  EXPECT_EQ(std::get<RepairParsed>(escaped).value.as_object().at("detail").as_string(), "a\nb");
  // A lone backslash before "u" is a path, not a broken escape.
  auto users = classify_result_file(R"({"detail":"C:\users\me","name":"\u00e9"})", std::nullopt);
  ASSERT_EQ(kind(users), 0u);
  EXPECT_EQ(std::get<RepairParsed>(users).value.as_object().at("detail").as_string(), "C:\\users\\me");
  EXPECT_EQ(std::get<RepairParsed>(users).value.as_object().at("name").as_string(), "\u00e9");
  EXPECT_EQ(kind(classify_result_file("done", std::nullopt)), 2u);
  auto settled = classify_result_file("done", std::string("done"));
  ASSERT_EQ(kind(settled), 1u);
  EXPECT_EQ(json::to_text(std::get<RepairSettled>(settled).value), R"({"detail":"done","ok":false})");
  EXPECT_EQ(kind(classify_result_file("  ", std::string("  "))), 2u);
  const std::string long_text(2500, 'x');
  EXPECT_EQ(std::get<RepairSettled>(classify_result_file(long_text, long_text))
                .value.as_object()
                .at("detail")
                .as_string()
                .size(),
            2000u);
}

TEST_F(BrowserCheckTest, LastLineSkipsTheAgentsOwnInterface) {
  const std::string screen =
      "\u23fa Installing browser-automation 0.7.4\r\n"
      "\u23fa Done.\n"
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n"
      "\u276f \n"
      "  \u273b Working\u2026 (esc to interrupt)\n"
      "\u203b Tip: use /help for more\n";
  EXPECT_EQ(screen_last_line(screen), "Installing browser-automation 0.7.4");
  EXPECT_EQ(screen_last_line("short\n\u276f prompt box here\n"), std::nullopt);
  EXPECT_EQ(screen_last_line(std::string(200, 'a')), std::string(140, 'a'));
}

TEST_F(BrowserCheckTest, PromptVariants) {
  const integrations::NodeRuntime managed{integrations::NodeRuntime::Kind::managed, "v22.11.0", "/data/node/bin"};
  const std::string claude = browser_check_prompt("/tmp/r.json", std::nullopt, managed, false);
  EXPECT_TRUE(claude.ends_with("a false claim only costs the person the real reason."));
  EXPECT_NE(claude.find("Run `browser-automation launch` then `browser-automation doctor`"), std::string::npos);
  EXPECT_NE(claude.find("Node.js v22.11.0 on your PATH (`/data/node/bin`)"), std::string::npos);
  EXPECT_NE(claude.find("Then write to `/tmp/r.json`"), std::string::npos);
  EXPECT_EQ(claude.find("[["), std::string::npos);
  const std::string codex = browser_check_prompt("/tmp/r.json", "de", system_node(), true);
  EXPECT_NE(codex.find("Go straight to step 5."), std::string::npos);
  EXPECT_EQ(codex.find("xdg-open"), std::string::npos);
  EXPECT_NE(codex.find("Node.js v22.3.0 is installed on this machine"), std::string::npos);
  EXPECT_TRUE(codex.ends_with("Keep \"detail\" and \"error\" in English."));
}

}  // namespace
}  // namespace qm::daemon
