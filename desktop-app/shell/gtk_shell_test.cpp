// The real fennick_windows in its window, each copy under a virtual display
// of its own (xvfb-run) with its own D-Bus session, on a private HOME: the
// page is drawn in the main window, a second start defers to the first, a
// newer build takes over from an older one, and a vault window runs beside
// the primary copy. Exits 77 (skipped) when no virtual display can be made.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core-lib/services/vault/vault_paths.h"
#include "core-lib/daemon/http/loopback_client.h"
#include "decisions/text_tables.h"
#include "platform/child_process.h"
#include "platform/loopback_listener.h"
#include "platform/proc_files.h"
#include "platform/testing/known_process.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A /proc file of a process that may end while it is read: empty then.
std::string proc_text(const fs::path& p) { return qm::platform::read_proc_file(p).value_or(""); }

class WindowCopies : public ::testing::Test {
 protected:
  qm::testing::TempDir home;
  // The copies' TMPDIR: xvfb-run's folder and the program's runtime folder
  // there go with the test, also for a copy killed before it tidied up.
  qm::testing::TempDir tmp;
  qm::testing::SocketTempDir tmux;
  std::deque<qm::platform::Child> copies;    // references stay valid as copies start
  bool picker = false;                       // the copies open the file picker
  std::optional<fs::path> call_times;        // the copies time a cheap call into this file
  std::optional<fs::path> steps;             // the copies run these clicks in their page
  std::optional<std::uint16_t> daemon_port;  // the copies start their vault's daemon on this port
  std::optional<std::string> lang;           // the copies' LANG, else the test's

  // The daemon's own log, for a failure's message.
  std::string daemon_log() const {
    std::string all;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(home.path(), ec)) {
      if (entry.path().extension() == ".log" && entry.path() != log_file())
        all += "--- " + entry.path().string() + "\n" + read_text(entry.path());
    }
    return all.size() > 20000 ? all.substr(all.size() - 20000) : all;
  }
  fs::path log_file() const { return home / ".local/share/Tallyfern/Logs/Tallyfern.log"; }
  fs::path running_json() const { return home / ".local/share/Tallyfern/Cache/running.json"; }

  // The private HOME with its XDG folders; tmux's sockets in a folder of
  // their own, whose path is short whatever TMPDIR is.
  std::vector<std::pair<std::string, std::optional<std::string>>> home_env() const {
    const std::string h = home.path().string();
    return {{"HOME", h},
            {"XDG_DATA_HOME", h + "/.local/share"},
            {"XDG_CONFIG_HOME", h + "/.config"},
            {"XDG_CACHE_HOME", h + "/.cache"},
            {"XDG_STATE_HOME", h + "/.local/state"},
            {"TMUX_TMPDIR", tmux.path().string()}};
  }

  // One copy in a display of its own. The guard ends the display, the bus
  // and the rest of the copy's group with the copy's wrapper, however the
  // test ends: a copy that will not quit, a failed assertion, the test
  // killed. `host` starts the guard from a program of its own, which a test
  // kills in the test's place.
  qm::platform::Child& start(std::vector<std::string> args, std::optional<fs::path> snapshot, bool quit_after,
                             bool host = false) {
    qm::platform::SpawnOptions o;
    o.program = env_or_empty(host ? "SPAWN_HOST" : "GROUP_GUARD");
    o.args = {env_or_empty("XVFB_RUN"), "-a", "-s", "-screen 0 1280x900x24", env_or_empty("DBUS_RUN"), "--",
              env_or_empty("FENNICK")};
    if (host) o.args.insert(o.args.begin(), env_or_empty("GROUP_GUARD"));
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.env = home_env();
    o.env.insert(o.env.end(), {{"XDG_RUNTIME_DIR", std::nullopt},
                               {"TMPDIR", tmp.path().string()},
                               {"DISPLAY", std::nullopt},
                               {"QM_TEST_SNAPSHOT", snapshot ? std::optional(snapshot->string()) : std::nullopt},
                               {"QM_TEST_SNAPSHOT_QUIT", quit_after ? std::optional<std::string>("1") : std::nullopt},
                               {"QM_TEST_PICKER", picker ? std::optional<std::string>("1") : std::nullopt},
                               {"QM_TEST_CALL_TIMES", call_times ? std::optional(call_times->string()) : std::nullopt},
                               {"QM_TEST_STEPS", steps ? std::optional(steps->string()) : std::nullopt},
                               {"FENNICK_DAEMON", env_or_empty("DAEMON")}});
    // Without a port of the test's own the copy keeps the test program's,
    // never the default one a person's daemon listens on.
    if (daemon_port) o.env.emplace_back("QM_DAEMON_PORT", std::to_string(*daemon_port));
    if (lang) o.env.insert(o.env.end(), {{"LANG", *lang}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}});
    o.out = qm::platform::Stdio::null;
    o.err = qm::platform::Stdio::null;
    auto child = qm::platform::Child::spawn(o);
    EXPECT_TRUE(child.has_value());
    copies.push_back(std::move(*child));
    return copies.back();
  }

  static bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return done();
  }

  // The vault of this HOME with its person known, as the application and
  // its daemon find it.
  fs::path known_vault() const {
    const fs::path vault = home / "Tallyfern";
    fs::create_directories(vault / "Registry" / "me" / "questions");
    // Its note folder too: a vault without one is unfinished, and the
    // window starts no daemon there.
    fs::create_directories(vault / "Notes");
    fs::create_directories(vault / ".tallyfern");
    std::ofstream(vault / ".tallyfern" / "config.json")
        << R"({"onboarding_complete":false,"onboarding_step":0,"selected_assets":[],"photos_permission_granted":false,)"
        << R"("full_disk_access_granted":false,"agent_harness":"claude","active_identity_id":"me","quillmoor_path":")"
        << vault.string() << R"("})";
    return vault;
  }

  // Steps for the next copy: it waits until its daemon answers and names
  // its port.
  void steps_awaiting_daemon() {
    steps = home / "daemon.js";
    std::ofstream(*steps) << R"JS(
    const invoke = window.__FENNICK__.core.invoke;
    for (let i = 0; i < 450; i++) {
      const f = await invoke("stage", {}).catch(() => null);
      if (f && f.daemon_ok) return String(f.daemon_port);
      await new Promise((done) => setTimeout(done, 200));
    }
    throw new Error("the daemon never answered");
  )JS";
  }
  // The port the steps of steps_awaiting_daemon found, or "error...".
  std::string await_window_daemon() const {
    const fs::path out = steps->string() + ".out";
    if (!wait_for([&] { return fs::exists(out); }, 120s)) return "error: the steps never ended";
    return read_text(out);
  }

  // The command-line program run as in the person's terminal beside the
  // window: the same HOME, no QM_CONFIG_DIR. Its exit code and its output.
  std::pair<int, std::string> run_command(std::vector<std::string> args, std::chrono::seconds limit) const {
    const fs::path output = home / "command-output.txt";
    const int into = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    qm::platform::SpawnOptions o;
    o.program = env_or_empty("DAEMON");
    o.args = std::move(args);
    o.env = home_env();
    o.env.emplace_back("QM_CONFIG_DIR", std::nullopt);
    if (daemon_port) o.env.emplace_back("QM_DAEMON_PORT", std::to_string(*daemon_port));
    o.in = qm::platform::Stdio::null;
    o.out = o.err = qm::platform::Stdio::descriptor;
    o.out_descriptor = o.err_descriptor = into;
    auto child = qm::platform::Child::spawn(o);
    ::close(into);
    if (!child) return {-1, child.error().display()};
    const auto status = child->wait_for(limit);
    if (!status) child->terminate_and_wait(5s);
    return {status ? status->code : -1, read_text(output)};
  }

  // The windows of the copy's display, as X lists them: "<title>": WxH+X+Y.
  std::string x_windows() const {
    const long pid = recorded_pid();
    if (pid <= 1) return {};
    std::string environ = proc_text("/proc/" + std::to_string(pid) + "/environ");
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    for (std::size_t at = 0; at < environ.size();) {
      const std::size_t end = environ.find('\0', at);
      const std::string entry = environ.substr(at, end - at);
      if (entry.starts_with("DISPLAY=") || entry.starts_with("XAUTHORITY="))
        env.emplace_back(entry.substr(0, entry.find('=')), entry.substr(entry.find('=') + 1));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    const fs::path listing = home / "x-windows.txt";
    const int into = ::open(listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (into < 0) return {};
    qm::platform::SpawnOptions o;
    o.program = "/usr/bin/xwininfo";
    o.args = {"-root", "-tree"};
    o.env = std::move(env);
    o.out = qm::platform::Stdio::descriptor;
    o.out_descriptor = into;
    o.err = qm::platform::Stdio::null;
    auto child = qm::platform::Child::spawn(o);
    ::close(into);
    if (!child || !child->wait_for(10s)) return {};
    return read_text(listing);
  }

  // The virtual displays running on this test's HOME.
  std::vector<long> displays_of_home() const {
    std::vector<long> out;
    const std::string mark = "HOME=" + home.path().string() + std::string(1, '\0');
    for (const std::int64_t pid : qm::platform::proc_pids()) {
      const fs::path folder = "/proc/" + std::to_string(pid);
      if (proc_text(folder / "comm") != "Xvfb\n") continue;
      const std::string environ = std::string(1, '\0') + proc_text(folder / "environ");
      if (environ.find(std::string(1, '\0') + mark) != std::string::npos) out.push_back(static_cast<long>(pid));
    }
    return out;
  }

  // The WebKit web processes below the process `root`.
  static std::vector<long> web_processes_of(long root) {
    std::map<long, long> parent_of;
    std::map<long, std::string> name_of;
    for (const std::int64_t pid : qm::platform::proc_pids()) {
      const std::string stat = proc_text("/proc/" + std::to_string(pid) + "/stat");
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      parent_of[static_cast<long>(pid)] = std::atol(stat.c_str() + close + 4);
      name_of[static_cast<long>(pid)] = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
    }
    std::vector<long> out;
    for (const auto& [pid, parent] : parent_of) {
      if (!name_of[pid].starts_with("WebKitWebProces")) continue;
      for (long up = parent; up > 1 && parent_of.count(up); up = parent_of[up])
        if (up == root) {
          out.push_back(pid);
          break;
        }
    }
    return out;
  }

  // The pid running.json names.
  long recorded_pid() const {
    const std::string text = read_text(running_json());
    const auto at = text.find("\"pid\":");
    return at == std::string::npos ? 0 : std::atol(text.c_str() + at + 6);
  }

  // The copies' own ids, from their window records.
  std::vector<long> recorded_copies() const {
    std::vector<long> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home / ".local/share/Tallyfern/Cache/windows", ec)) {
      const std::string text = read_text(entry.path());
      if (const auto at = text.find("\"pid\":"); at != std::string::npos)
        pids.push_back(std::atol(text.c_str() + at + 6));
    }
    return pids;
  }

  // A process known by its id runs on this test's HOME still: a signal to
  // one that has ended would reach whatever program has its id now.
  bool on_home(const qm::platform::ProcessFacts& p) const {
    return qm::testing::environment_has(p.pid, "HOME=" + home.path().string());
  }
  bool signal_on_home(long pid, int signal) const {
    return qm::testing::signal_if_still(pid, signal, [&](const auto& p) { return on_home(p); });
  }

  void TearDown() override {
    // The copies quit by themselves on SIGTERM; their wrappers then end. A
    // record may be left by a copy that ended long ago.
    for (long pid : recorded_copies()) (void)signal_on_home(pid, SIGTERM);
    for (auto& c : copies) {
      if (!c.wait_for(10s)) c.terminate_and_wait(5s);
    }
  }
};

TEST_F(WindowCopies, AStopSignalQuitsTheWindowThroughItsOwnQuit) {
  // The web view's threads take signals too: SIGTERM must still end the
  // program through its quit, with success, not kill it.
  const fs::path shot = home / "before-stop.png";
  auto& copy = start({}, shot, false);
  ASSERT_TRUE(wait_for([&] { return fs::exists(shot) && recorded_pid() > 1; }, 60s)) << read_text(log_file());
  ASSERT_TRUE(signal_on_home(recorded_pid(), SIGTERM));
  const auto status = copy.wait_for(30s);
  ASSERT_TRUE(status.has_value()) << "the window did not quit on SIGTERM\n" << read_text(log_file());
  EXPECT_TRUE(status->success()) << read_text(log_file());
}

TEST_F(WindowCopies, NoDisplayOutlivesACopyThatIsEndedOrWhoseTestIsKilled) {
  // A copy that does not quit is ended by the test's own end (its wrapper
  // stopped); a test killed mid-way (ctest's time-out) ends nothing itself.
  for (const bool test_killed : {false, true}) {
    SCOPED_TRACE(test_killed ? "the test killed" : "the copy ended");
    auto& copy = start({}, std::nullopt, false, test_killed);
    ASSERT_TRUE(wait_for([&] { return !displays_of_home().empty(); }, 60s));
    if (test_killed) {
      EXPECT_EQ(copy.kill_and_wait().signal, SIGKILL);
    } else {
      (void)copy.terminate_and_wait(30s);
    }
    EXPECT_TRUE(wait_for([&] { return displays_of_home().empty(); }, 60s)) << "a display outlived its copy";
    for (long pid : displays_of_home()) (void)signal_on_home(pid, SIGKILL);
    copies.clear();
  }
}

TEST_F(WindowCopies, TheMainWindowDrawsThePage) {
  const fs::path shot = home / "main.png";
  auto& copy = start({}, shot, true);
  const auto status = copy.wait_for(90s);
  ASSERT_TRUE(status.has_value()) << "the window did not quit after its snapshot";
  EXPECT_TRUE(status->success());
  ASSERT_TRUE(fs::exists(shot));
  if (const std::string keep = env_or_empty("SHOTS"); !keep.empty()) {
    fs::create_directories(keep);
    fs::copy_file(shot, fs::path(keep) / "main.png", fs::copy_options::overwrite_existing);
  }
  GError* error = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(shot.c_str(), &error);
  ASSERT_NE(picture, nullptr) << (error ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(picture), 1080);
  EXPECT_EQ(gdk_pixbuf_get_height(picture), 760);
  // The page's own colours: its background is not the blank window's white,
  // and its text and rules give it many colours.
  const int w = gdk_pixbuf_get_width(picture), h = gdk_pixbuf_get_height(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture), channels = gdk_pixbuf_get_n_channels(picture);
  const guchar* pixels = gdk_pixbuf_read_pixels(picture);
  std::set<std::uint32_t> colours;
  long white = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      colours.insert(static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) ++white;
    }
  }
  g_object_unref(picture);
  EXPECT_GT(colours.size(), 16u);
  EXPECT_LT(white, static_cast<long>(w) * h / 2);
  EXPECT_NE(read_text(log_file()).find("[launch] the window opens"), std::string::npos);
  // The start-up set-up ran: its banner line, the first start's stamp, and
  // updates left off while no feed is configured.
  const std::string log = read_text(log_file());
  EXPECT_NE(log.find("[build] [fennick-windows-build 96dc05c7 next]"), std::string::npos) << log;
  EXPECT_NE(log.find("[updates] updates are OFF: no update feed is configured"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(home / ".local/share/Tallyfern/first-run-sent/first_seen"));
  // The page shows the vault folder of this HOME: the page's call reached
  // the commands through the window's channel and came back.
  EXPECT_NE(read_text(shot.string() + ".txt").find((home / "Tallyfern").string()), std::string::npos)
      << read_text(shot.string() + ".txt");
  // The problem report's picture: a JPEG of the same window, small enough
  // for the report (at most 900,000 characters of Base64).
  const std::string jpeg = read_text(shot.string() + ".jpg");
  ASSERT_GT(jpeg.size(), 3u);
  EXPECT_EQ(jpeg.substr(0, 3), std::string("\xFF\xD8\xFF"));
  EXPECT_LT((jpeg.size() + 2) / 3 * 4, 900000u);
  GdkPixbuf* decoded = gdk_pixbuf_new_from_file((shot.string() + ".jpg").c_str(), nullptr);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(decoded), 1080);
  EXPECT_EQ(gdk_pixbuf_get_height(decoded), 760);
  g_object_unref(decoded);
}

TEST_F(WindowCopies, ASecondStartDefersANewerBuildTakesOverAndAVaultWindowRunsBeside) {
  const fs::path shot = home / "first.png";
  auto& first = start({}, shot, false);
  ASSERT_TRUE(wait_for([&] { return fs::exists(shot); }, 60s)) << read_text(log_file());
  const long first_pid = recorded_pid();
  ASSERT_GT(first_pid, 0);

  // The same build again: it raises the first copy's window and ends.
  auto& second = start({}, std::nullopt, false);
  const auto second_status = second.wait_for(30s);
  ASSERT_TRUE(second_status.has_value());
  EXPECT_TRUE(second_status->success());
  EXPECT_NE(read_text(log_file())
                .find("another copy is running (pid " + std::to_string(first_pid) + ", build 2026.11.21.1230): Defer"),
            std::string::npos);
  EXPECT_TRUE(first.is_running()) << read_text(log_file());
  EXPECT_EQ(recorded_pid(), first_pid);

  // The first copy now counts as an older build: a new start takes over.
  std::ofstream(running_json()) << R"({"pid":)" << first_pid << R"(,"build":"2026.11.21.1229"})";
  const fs::path newer_shot = home / "newer.png";
  start({}, newer_shot, false);
  EXPECT_TRUE(wait_for([&] { return !first.is_running(); }, 20s)) << read_text(log_file());
  ASSERT_TRUE(wait_for([&] { return fs::exists(newer_shot); }, 60s)) << read_text(log_file());
  const std::string log = read_text(log_file());
  EXPECT_NE(log.find("build 2026.11.21.1229): TakeOver"), std::string::npos);
  EXPECT_NE(log.find("[launch] a newer copy asked this one to quit"), std::string::npos);
  EXPECT_NE(log.find("[launch] the older copy has gone; this build carries on"), std::string::npos);
  EXPECT_EQ(log.find("did not quit when asked"), std::string::npos);
  const long newer_pid = recorded_pid();
  EXPECT_NE(newer_pid, first_pid);

  // A vault window beside it: it passes no gate and keeps running.
  const fs::path vault = home / "Other vault";
  fs::create_directories(vault / "Registry");
  const fs::path vault_shot = home / "vault.png";
  auto& beside = start({"--vault", vault.string()}, vault_shot, false);
  ASSERT_TRUE(wait_for([&] { return fs::exists(vault_shot); }, 60s)) << read_text(log_file());
  EXPECT_TRUE(beside.is_running());
  EXPECT_EQ(recorded_pid(), newer_pid);
  EXPECT_NE(read_text(log_file()).find("] vault window for " + vault.string()), std::string::npos);
  // Two window records: the primary copy's and the vault window's.
  int records = 0;
  for (const auto& entry : fs::directory_iterator(home / ".local/share/Tallyfern/Cache/windows")) {
    if (entry.path().extension() == ".json") ++records;
  }
  EXPECT_EQ(records, 2);
}

TEST_F(WindowCopies, APickerStillOpenWhenTheCopyQuitsIsClosedAndTheCopyEnds) {
  picker = true;
  auto& copy = start({}, std::nullopt, false);
  // The copy quits by itself a moment after the picker shows.
  const auto status = copy.wait_for(60s);
  ASSERT_TRUE(status.has_value()) << "the copy did not quit while its picker was open\n" << read_text(log_file());
  EXPECT_TRUE(status->success()) << "exit code " << status->code << ", signal " << status->signal << "\n"
                                 << read_text(log_file());
  // The picker showed: more windows than before it.
  const auto count_after = [this](const std::string& words) {
    const std::string log = read_text(log_file());
    const auto at = log.find("[test] " + words);
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 7 + words.size());
  };
  EXPECT_GE(count_after("windows shown before: "), 1) << read_text(log_file());
  EXPECT_NE(read_text(log_file()).find("[test] a job posted before the loop ran on the window's thread"),
            std::string::npos)
      << read_text(log_file());
  EXPECT_GT(count_after("windows shown: "), count_after("windows shown before: "));
}

TEST_F(WindowCopies, AnOlderCopyThatDoesNotAnswerIsEndedAfterTenSeconds) {
  // An "older build" that hears nothing: a sleeping program under our name.
  const fs::path old_folder = home / "old";
  fs::create_directories(old_folder);
  fs::copy_file("/bin/sleep", old_folder / fs::path(env_or_empty("FENNICK")).filename());
  qm::platform::SpawnOptions o;
  o.program = old_folder / fs::path(env_or_empty("FENNICK")).filename();
  o.args = {"120"};
  // It keeps its data in this test's HOME, as every copy the test starts.
  const std::string h = home.path().string();
  o.env = {{"HOME", h}, {"XDG_DATA_HOME", h + "/.local/share"}};
  auto old_copy = qm::platform::Child::spawn(o);
  ASSERT_TRUE(old_copy.has_value());
  fs::create_directories(running_json().parent_path());
  std::ofstream(running_json()) << R"({"pid":)" << old_copy->pid() << R"(,"build":"2026.11.21.1229"})";
  const fs::path shot = home / "after.png";
  const auto started = std::chrono::steady_clock::now();
  start({}, shot, false);
  ASSERT_TRUE(wait_for([&] { return fs::exists(shot); }, 60s)) << read_text(log_file());
  EXPECT_GE(std::chrono::steady_clock::now() - started, 10s);
  const auto status = old_copy->wait_for(1s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGKILL);
  const std::string log = read_text(log_file());
  EXPECT_NE(log.find("pid " + std::to_string(old_copy->pid()) + " did not quit when asked; ending it"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("the older copy has gone; this build carries on"), std::string::npos);
}

// Clicks in the page, as a person makes them: the Questions tab, then a
// card's buttons. Returns what the person saw on the two waiting answers.
// Steps' wait on the page: what `test` gives once it gives anything.
constexpr const char* kStepsUntil = R"JS(
  const until = async (what, test, ms = 90000) => {
    const end = Date.now() + ms;
    for (;;) {
      const got = await test();
      if (got) return got;
      if (Date.now() > end) throw new Error("waited in vain for " + what);
      await new Promise((done) => setTimeout(done, 200));
    }
  };
)JS";

constexpr const char* kConfirmSteps = R"JS(
  const invoke = window.__FENNICK__.core.invoke;
  const waiting = async () => { const l = await invoke("answers_to_confirm", {}).catch(() => []); return Array.isArray(l) ? l : []; };
  await until("the daemon", async () => { const f = await invoke("stage", {}).catch(() => null); return f && f.daemon_ok; });
  await until("both written answers", async () => (await waiting()).length === 2);
  document.querySelector('#screens-nav button[data-screen="inbox"]').click();
  const card = (slug) => document.querySelector('#inbox .q-confirm[data-slug="' + slug + '"]');
  const rent = await until("the rent card", () => card("q-rent"));
  const tax = await until("the tax card", () => card("q-tax"));
  const seen = { rent: rent.innerText, tax: tax.innerText };
  // A new Confirm takes presses half a second after it was drawn.
  await until("the rent card's Confirm to take presses", () => !card("q-rent").querySelector(".q-confirm-yes").hasAttribute("aria-disabled"));
  card("q-rent").querySelector(".q-confirm-yes").click();
  await until("the rent answer confirmed", async () => !card("q-rent") && !(await waiting()).some((c) => c.card === "q-rent"));
  card("q-tax").querySelector(".q-not-mine").click();
  await until("the tax card given back", async () => !card("q-tax") && !(await waiting()).some((c) => c.card === "q-tax"));
  seen.after = document.querySelector("#inbox").innerText;
  return JSON.stringify(seen);
)JS";

TEST_F(WindowCopies, AnAnswerWrittenIntoACardWaitsForThePersonWhoConfirmsOneAndGivesBackTheOther) {
  // A vault whose person is known, with two answers a round wrote into the
  // card files as the person ("user") and without the person's receipt.
  const fs::path questions = known_vault() / "Registry" / "me" / "questions";
  // Written a moment ago: an answer older than a few days reaches no round.
  char now[32];
  const std::time_t t = std::time(nullptr);
  std::tm utc{};
  std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%SZ", gmtime_r(&t, &utc));
  for (const auto& [slug, question, answer] :
       {std::tuple{"q-rent", "Which account pays the rent?", "The savings account"},
        std::tuple{"q-tax", "May I file the tax return?", "Yes, file it"}}) {
    std::ofstream(questions / (std::string(slug) + ".md"))
        << "---\nentity_type: question\nslug: " << slug << "\nquestion: \"" << question
        << "\"\nstatus: answered\nanswer: \"" << answer << "\"\nanswered_by: user\nanswered_at: \"" << now
        << "\"\nasked_by: dreamer:weekly\nasked_at: \"" << now << "\"\nurgency: medium\n---\n\n# Question\n\n"
        << question << "\n";
  }
  daemon_port = qm::platform::free_loopback_port();
  steps = home / "confirm.js";
  std::ofstream(*steps) << kStepsUntil << kConfirmSteps;
  const fs::path out = steps->string() + ".out";
  start({}, std::nullopt, false);
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }, 150s)) << read_text(log_file());
  const std::string seen = read_text(out);
  if (const std::string keep = env_or_empty("SHOTS"); !keep.empty() && fs::exists(steps->string() + ".png")) {
    fs::create_directories(keep);
    fs::copy_file(steps->string() + ".png", fs::path(keep) / "answers-to-confirm.png",
                  fs::copy_options::overwrite_existing);
  }
  ASSERT_FALSE(seen.starts_with("error"))
      << seen << "\n"
      << read_text(log_file()) << read_text(questions / "q-rent.md") << daemon_log();
  // Each waiting answer showed its words and who wrote them: not the
  // person, whatever the card file claims.
  EXPECT_NE(seen.find("The savings account"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Yes, file it"), std::string::npos) << seen;
  EXPECT_NE(seen.find("someone unknown who named \u201cuser\u201d in the card file"), std::string::npos) << seen;
  // Confirmed: the answer is the person's now; given back: the card waits
  // for the person's own answer.
  const std::string rent = read_text(questions / "q-rent.md"), tax = read_text(questions / "q-tax.md");
  // A mark emptied reads as none.
  const auto still_waits = [](const std::string& card) {
    const auto at = card.find("\nanswer_needs_confirming:");
    if (at == std::string::npos) return false;
    const std::string value = card.substr(at + 25, card.find('\n', at + 1) - at - 25);
    return value != "" && value != " \"\"" && value != " ''";
  };
  EXPECT_FALSE(still_waits(rent)) << rent;
  EXPECT_NE(rent.find("status: answered"), std::string::npos) << rent;
  EXPECT_FALSE(still_waits(tax)) << tax;
  EXPECT_NE(tax.find("status: open"), std::string::npos) << tax;
  EXPECT_EQ(tax.find("Yes, file it"), std::string::npos) << tax;
}

// A card the person answered here and another computer answered otherwise,
// their folders kept alike: the window shows both answers, and "Keep my
// answer" writes the person's own here back into the card.
constexpr const char* kKeepMineSteps = R"JS(
  const invoke = window.__FENNICK__.core.invoke;
  await until("the daemon", async () => { const f = await invoke("stage", {}).catch(() => null); return f && f.daemon_ok; });
  await until("the card listed", async () => ((await invoke("inbox", { books: "", period: "", status: null }).catch(() => null)) || { cards: [] })
    .cards.some((c) => c.slug === "q-blue"));
  await invoke("answer_question", { slug: "q-blue", text: "Yes, mine", attachments: null });
  document.querySelector('#screens-nav button[data-screen="inbox"]').click();
  const card = () => document.querySelector('#inbox .q-confirm[data-slug="q-blue"]');
  await until("both answers shown", () => {
    if (card() && card().querySelector(".q-keep-mine")) return true;
    const more = document.querySelector("#inbox .q-new");
    if (more) more.click();
    return false;
  });
  const seen = { asked: card().innerText };
  await until("Keep my answer to take presses", () => !card().querySelector(".q-keep-mine").hasAttribute("aria-disabled"));
  card().querySelector(".q-keep-mine").click();
  await until("the card settled", async () => !card() && !((await invoke("answers_to_confirm", {}).catch(() => [])) || []).length);
  return JSON.stringify(seen);
)JS";

TEST_F(WindowCopies, AnotherComputersAnswerIsShownBesideThePersonsWhoKeepsTheirs) {
  const fs::path card = known_vault() / "Registry" / "me" / "questions" / "q-blue.md";
  char now[32];
  const std::time_t t = std::time(nullptr);
  std::tm utc{};
  std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%SZ", gmtime_r(&t, &utc));
  std::ofstream(card) << "---\nentity_type: question\nslug: q-blue\nquestion: \"Is the Blue account yours?\"\n"
                         "status: open\nkind: judgment\nasked_by: dreamer:weekly\nasked_at: "
                      << now << "\n---\n\nIs the Blue account yours?\n";
  const auto field = [&](std::string_view key) {
    const std::string text = read_text(card);
    const auto at = text.find("\n" + std::string(key) + ": ");
    if (at == std::string::npos) return std::string();
    const auto from = at + key.size() + 3;
    return text.substr(from, text.find('\n', from) - from);
  };
  // The other computer's answer, renamed in as a sync tool writes it.
  const auto synced = [&](const std::string& text) {
    std::ofstream(card.string() + ".sync", std::ios::binary) << text;
    fs::rename(card.string() + ".sync", card);
  };
  daemon_port = qm::platform::free_loopback_port();
  steps = home / "keep.js";
  std::ofstream(*steps) << kStepsUntil << kKeepMineSteps;
  const fs::path out = steps->string() + ".out";
  start({}, std::nullopt, false);
  ASSERT_TRUE(wait_for([&] { return field("answer") == "\"Yes, mine\""; }, 150s)) << read_text(log_file());
  std::string theirs = read_text(card);
  const auto replace = [&](std::string_view key, const std::string& value) {
    const auto at = theirs.find("\n" + std::string(key) + ": ");
    ASSERT_NE(at, std::string::npos) << theirs;
    theirs.replace(at + key.size() + 3, theirs.find('\n', at + 1) - at - key.size() - 3, value);
  };
  replace("answer", "\"No, the business's\"");
  replace("answered_at", "2099-01-01T00:00:00Z");
  synced(theirs);
  ASSERT_TRUE(wait_for([&] { return field("answer") == "\"Yes, mine\""; }, 60s)) << "not written back once";
  synced(theirs);
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }, 150s)) << read_text(log_file()) << read_text(card);
  const std::string seen = read_text(out);
  ASSERT_FALSE(seen.starts_with("error")) << seen << "\n" << read_text(log_file()) << read_text(card) << daemon_log();
  EXPECT_NE(seen.find("Is this your answer?"), std::string::npos) << seen;
  EXPECT_NE(seen.find("No, the business"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Your answer on this computer: Yes, mine"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Written by another computer that shares this vault, or a program, in your name"),
            std::string::npos)
      << seen;
  EXPECT_EQ(field("answer"), "\"Yes, mine\"") << read_text(card);
  EXPECT_EQ(field("answered_by"), "user");
  EXPECT_NE(field("answered_at"), "2099-01-01T00:00:00Z");
}

// The first question answered on another computer (or before this one's
// settings were lost): the window asks whether the standing answer is the
// person's, and "Yes, that's mine" takes it with the card left as it was.
constexpr const char* kStandingAnswerSteps = R"JS(
  const invoke = window.__FENNICK__.core.invoke;
  const panel = await until("the standing answer asked", () => {
    const p = document.querySelector("#fr-confirm");
    return p && !p.hidden && p.getClientRects().length > 0 ? p : null;
  });
  const seen = { asked: panel.innerText, box: !!document.querySelector("#fr-answer:not([hidden])") };
  document.querySelector("#fr-confirm-yes").click();
  await until("the setup screen", () => document.body.getAttribute("data-screen") === "setup");
  const facts = await invoke("stage", {});
  seen.answered = facts.setup_answered === true && !("setup_answer_to_confirm" in facts);
  return JSON.stringify(seen);
)JS";

TEST_F(WindowCopies, AStandingFirstAnswerIsShownAndTakenWhenThePersonSaysItIsTheirs) {
  const fs::path card = known_vault() / "Registry" / "me" / "questions" / "setup-business.md";
  const std::string text =
      "---\nentity_type: question\nslug: setup-business\nkind: setup\nstatus: answered\nquestion: \"Where?\"\n"
      "asked_by: first-run\nasked_at: 2027-01-02T10:00:00Z\nanswered_at: 2027-01-02T10:05:00Z\nanswered_by: user\n"
      "---\n\n## Question\n\nWhere?\n\n## Answer\n\nOur deals live in a spreadsheet called Pipeline 2027\n";
  std::ofstream(card, std::ios::binary) << text;
  const auto [before_code, before] = run_command({"app", "status"}, 60s);
  EXPECT_NE(before.find("\"needs_confirming\": true"), std::string::npos) << before;
  daemon_port = qm::platform::free_loopback_port();
  steps = home / "standing.js";
  std::ofstream(*steps) << kStepsUntil << kStandingAnswerSteps;
  const fs::path out = steps->string() + ".out";
  start({}, std::nullopt, false);
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }, 150s)) << read_text(log_file());
  const std::string seen = read_text(out);
  ASSERT_FALSE(seen.starts_with("error")) << seen << "\n" << read_text(log_file());
  EXPECT_NE(seen.find("Is this your answer?"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Pipeline 2027"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"box\":false"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"answered\":true"), std::string::npos) << seen;
  EXPECT_EQ(read_text(card), text);
  const auto [after_code, after] = run_command({"app", "status"}, 60s);
  EXPECT_EQ(after.find("needs_confirming"), std::string::npos) << after;
  EXPECT_NE(after.find("\"state\": \"answered\""), std::string::npos) << after;
}

TEST_F(WindowCopies, APageLostWithItsWebProcessIsLoadedAgainWithWhatWasTyped) {
  // The web process killed, as a crash or the system's memory killer would:
  // the window loads its page again in a new one, the typed answer back in
  // its box, and says so in its log.
  std::ofstream(known_vault() / "Registry" / "me" / "questions" / "q-rent.md")
      << "---\nentity_type: question\nslug: q-rent\nquestion: Is this the rent?\nstatus: open\nkind: judgment\n---\n";
  daemon_port = qm::platform::free_loopback_port();
  steps = home / "typed.js";
  std::ofstream(*steps) << kStepsUntil << R"JS(
  await until("the drafts read", () => document.body.getAttribute("data-drafts") === "read");
  document.querySelector('#screens-nav button[data-screen="inbox"]').click();
  const box = await until("the card's answer box", () => document.querySelector('#inbox .q-card[data-slug="q-rent"] textarea'));
  if (box.value) return "kept: " + box.value;
  const kept = Number(document.body.getAttribute("data-drafts-kept") || 0);
  box.value = "The savings account";
  box.dispatchEvent(new Event("input", { bubbles: true }));
  await until("the draft written", () => Number(document.body.getAttribute("data-drafts-kept") || 0) > kept);
  return "typed";
)JS";
  const fs::path out = steps->string() + ".out";
  start({}, std::nullopt, false);
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }, 150s)) << read_text(log_file());
  ASSERT_EQ(read_text(out), "typed") << read_text(log_file());
  fs::remove(out);
  const long window = recorded_pid();
  const std::vector<long> before = web_processes_of(window);
  ASSERT_FALSE(before.empty());
  for (long pid : before) {
    (void)qm::testing::signal_if_still(pid, SIGKILL, [&](const qm::platform::ProcessFacts& p) {
      const std::vector<long> now = web_processes_of(window);
      return std::find(now.begin(), now.end(), p.pid) != now.end();
    });
  }
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }, 150s)) << read_text(log_file());
  EXPECT_EQ(read_text(out), "kept: The savings account") << read_text(log_file());
  const std::vector<long> after = web_processes_of(recorded_pid());
  for (long pid : before) EXPECT_EQ(std::count(after.begin(), after.end(), pid), 0) << pid;
  EXPECT_NE(read_text(log_file()).find("the page of the window main was lost: its web process ended unexpectedly"),
            std::string::npos)
      << read_text(log_file());
}

// While a card's answer waits on the Questions screen, the page must know
// when the window moves under a resting pointer. The window tells it of
// every move, so the page never asks where the window stands on a timer:
// each asking is a round trip to the display, and a beat of them kept the
// idle window and its web process at a core's percent or two.
TEST_F(WindowCopies, AnIdleQuestionsScreenDoesNotAskTheWindowWhereItStands) {
  // Asked an hour ago: the card's age is drawn anew once a minute, not
  // every second.
  char asked[32];
  const std::time_t t = std::time(nullptr) - 3600;
  std::tm utc{};
  std::strftime(asked, sizeof asked, "%Y-%m-%dT%H:%M:%SZ", gmtime_r(&t, &utc));
  std::ofstream(known_vault() / "Registry" / "me" / "questions" / "q-rent.md")
      << "---\nentity_type: question\nslug: q-rent\nquestion: Is this the rent?\nstatus: open\nkind: "
         "judgment\nasked_at: \""
      << asked << "\"\n---\n";
  daemon_port = qm::platform::free_loopback_port();
  steps = home / "place.js";
  std::ofstream(*steps) << kStepsUntil << R"JS(
  const core = window.__FENNICK__.core, invoke = core.invoke;
  await until("the daemon", async () => { const f = await invoke("stage", {}).catch(() => null); return f && f.daemon_ok; });
  document.querySelector('#screens-nav button[data-screen="inbox"]').click();
  await until("the card's waiting answer", () => document.querySelector('#inbox .q-card[data-slug="q-rent"] button.q-waits'));
  // Each reading of where the window stands, from here on.
  let holder = window;
  while (holder && !Object.getOwnPropertyDescriptor(holder, "screenX")) holder = Object.getPrototypeOf(holder);
  const real = holder && Object.getOwnPropertyDescriptor(holder, "screenX");
  if (!real || !real.get) return "error: no screenX to watch";
  let readings = 0;
  Object.defineProperty(window, "screenX", { configurable: true, get() { ++readings; return real.get.call(window); } });
  // Over three of the page's own readings of the stage, some seconds.
  let stages = 0;
  core.invoke = (name, args) => invoke(name, args).finally(() => { if (name === "stage") ++stages; });
  await until("three readings of the stage", () => stages >= 3);
  return String(readings);
)JS";
  const fs::path out = steps->string() + ".out";
  start({}, std::nullopt, false);
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }, 150s)) << read_text(log_file());
  const std::string seen = read_text(out);
  ASSERT_FALSE(seen.empty() || seen.starts_with("error")) << seen << "\n" << read_text(log_file());
  // A few at most, from what the page drew meanwhile, however slowly a
  // loaded machine draws it (a beat read it 25 times a second: 50 and more
  // over these readings).
  EXPECT_LE(std::stoi(seen), 12) << seen;
}

TEST_F(WindowCopies, ThePageReadsInTheLanguageTheSystemNamesLikeTheWordsTheProgramWrites) {
  // French named, whether or not this machine has a French locale (where
  // it has none, WebKit alone would read English): the page's own words and
  // those the program writes into the list's entries are the same language.
  lang = "fr_FR.UTF-8";
  std::ofstream(known_vault() / "Registry" / "me" / "questions" / "q-rent.md")
      << "---\nentity_type: question\nslug: q-rent\nquestion: Is this the rent?\nstatus: open\nkind: judgment\n---\n";
  daemon_port = qm::platform::free_loopback_port();
  steps = home / "language.js";
  std::ofstream(*steps) << kStepsUntil << R"JS(
  document.querySelector('#screens-nav button[data-screen="inbox"]').click();
  const box = await until("the card's answer box", () => document.querySelector('#inbox .q-card[data-slug="q-rent"] textarea'));
  return JSON.stringify({ navigator: navigator.language, page: document.documentElement.lang,
                          placeholder: box.getAttribute("placeholder") });
)JS";
  const fs::path out = steps->string() + ".out";
  start({}, std::nullopt, false);
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }, 150s)) << read_text(log_file());
  const std::string seen = read_text(out);
  ASSERT_FALSE(seen.starts_with("error")) << seen << "\n" << read_text(log_file());
  EXPECT_NE(seen.find(R"("navigator":"fr-FR")"), std::string::npos) << seen;
  EXPECT_NE(seen.find(R"("page":"fr)"), std::string::npos) << seen;
  EXPECT_NE(seen.find(R"("placeholder":"Répondez, ou maintenez pour parler")"), std::string::npos) << seen;
}

TEST_F(WindowCopies, TheListenWindowOpensWholeAtTheTopRightUnderItsOwnTitle) {
  if (!fs::exists("/usr/bin/xwininfo")) GTEST_SKIP() << "no xwininfo to read the windows' places with";
  known_vault();
  daemon_port = qm::platform::free_loopback_port();
  steps_awaiting_daemon();
  start({}, std::nullopt, false);
  const std::string port = await_window_daemon();
  ASSERT_FALSE(port.starts_with("error")) << port << read_text(log_file());
  // A session asks the person to answer by voice.
  auto asked = qm::http::loopback_request(static_cast<std::uint16_t>(std::stoi(port)),
                                          {.method = "POST",
                                           .target = "/listen",
                                           .headers = {{"Content-Type", "application/json"}},
                                           .body = std::string(R"({"prompt":"Why did you move the file?"})")},
                                          10s);
  ASSERT_TRUE(asked && asked->status == 200) << (asked ? asked->body : asked.error().display());
  // Its window: 400 by 340, 24 pixels in from the right and top edges of
  // the 1280 by 900 screen, named in the person's language.
  const std::string title =
      "\"" + std::string(*qm::decisions::lookup_text("shell", "listen_title", qm::decisions::locale_chain("en"))) +
      "\"";
  // The window is named as it is built and moved a moment later.
  std::string listed, line;
  const bool shown = wait_for(
      [&] {
        listed = x_windows();
        const auto at = listed.find(title);
        if (at == std::string::npos) return false;
        line = listed.substr(at, listed.find('\n', at) - at);
        return line.find("400x340+856+24") != std::string::npos;
      },
      30s);
  ASSERT_NE(listed.find(title), std::string::npos) << listed << read_text(log_file());
  EXPECT_TRUE(shown) << line;
}

// One second of silence, 16-bit mono at 16 kHz.
void write_silent_wav(const fs::path& file) {
  const std::uint32_t rate = 16000, bytes = rate * 2;
  std::ofstream out(file, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out << "RIFF";
  u32(36 + bytes);
  out << "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
  out << "data";
  u32(bytes);
  out << std::string(bytes, '\0');
}

std::uint64_t daemon_pid(std::uint16_t port) {
  auto status = qm::http::loopback_request(port, {.method = "GET", .target = "/status"}, 10s);
  if (!status || status->status != 200) return 0;
  const auto at = status->body.find("\"pid\":");
  return at == std::string::npos ? 0 : std::stoull(status->body.substr(at + 6));
}

TEST_F(WindowCopies, ATerminalCommandWithNoVariableActsOnTheVaultTheWindowHasOpen) {
  const fs::path vault = known_vault();
  daemon_port = qm::platform::free_loopback_port();
  steps_awaiting_daemon();
  start({}, std::nullopt, false);
  const std::string port_text = await_window_daemon();
  ASSERT_FALSE(port_text.starts_with("error")) << port_text << read_text(log_file());
  const auto port = static_cast<std::uint16_t>(std::stoi(port_text));
  const std::uint64_t serving = daemon_pid(port);
  ASSERT_GT(serving, 1u);

  const auto [status_code, status] = run_command({"app", "status"}, 60s);
  EXPECT_EQ(status_code, 0) << status;
  EXPECT_NE(status.find("\"running\": true"), std::string::npos) << status;
  EXPECT_NE(status.find("\"port\": " + port_text), std::string::npos) << status;

  const fs::path memo = home / "memo.wav";
  write_silent_wav(memo);
  const auto [code, said] = run_command({"transcribe", memo.string()}, 120s);
  // The window's daemon took the recording and still serves the vault.
  EXPECT_EQ(daemon_pid(port), serving) << said << daemon_log();
  EXPECT_EQ(said.find("one daemon per vault"), std::string::npos) << said;
  // Filed under the window's identity: the recording's note names it.
  std::vector<std::string> notes;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(vault / "Registry" / "voice", ec)) {
    if (entry.path().extension() == ".md") notes.push_back(read_text(entry.path()));
  }
  ASSERT_EQ(notes.size(), 1u) << said;
  EXPECT_NE(notes[0].find("\nidentity: me\n"), std::string::npos) << notes[0];
  // No second settings file for the one vault.
  EXPECT_FALSE(fs::exists(home / ".config/Tallyfern/config.json")) << said;
}

TEST_F(WindowCopies, ACheapCallAnswersAtOnceWhileCallsWaitOnAStoppedDaemon) {
  // A daemon stopped by SIGSTOP still has its connections completed by the
  // kernel and never answers them: a listening socket nothing accepts from
  // is the same to its callers.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 64), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const fs::path vault = home / "Tallyfern";
  fs::create_directories(vault / "Registry");
  fs::path cache;
  {
    qm::testing::ScopedEnv env;
    env.set("HOME", home.path().string());
    env.set("XDG_DATA_HOME", (home / ".local/share").string());
    cache = qm::base::vault_cache_dir_for(vault);
  }
  fs::create_directories(cache);
  std::ofstream(cache / "daemon.port") << ntohs(address.sin_port);
  call_times = home / "call-times.txt";
  start({}, std::nullopt, false);
  const bool timed = wait_for([&] { return !read_text(*call_times).empty(); }, 90s);
  ::close(listener);
  ASSERT_TRUE(timed) << read_text(log_file());
  const std::string answer = read_text(*call_times);
  ASSERT_FALSE(answer.starts_with("error")) << answer;
  // Answered on a worker it takes a few milliseconds; queued behind the
  // calls to the stopped daemon it takes their time-out, five seconds. The
  // bound stays far from both, for a loaded machine and the sanitizer build.
#if defined(__SANITIZE_ADDRESS__)
  constexpr long kBoundMs = 2500;
#else
  constexpr long kBoundMs = 1000;
#endif
  EXPECT_LT(std::stol(answer), kBoundMs) << "the cheap call waited behind the calls to the stopped daemon";
  // The page's web process took the module of the window's allocator
  // setting from beside the program.
  const std::vector<long> web = web_processes_of(recorded_pid());
  ASSERT_FALSE(web.empty());
  bool loaded = false;
  for (long pid : web)
    loaded =
        loaded || proc_text("/proc/" + std::to_string(pid) + "/maps").find("/web-process/libfennick_web_process.so") !=
                      std::string::npos;
  EXPECT_TRUE(loaded);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string xvfb = env_or_empty("XVFB_RUN"), dbus = env_or_empty("DBUS_RUN"), app = env_or_empty("FENNICK");
  if (xvfb.empty() || dbus.empty() || app.empty() || !fs::exists(xvfb) || !fs::exists(dbus)) {
    std::fputs("no virtual display (xvfb-run and dbus-run-session): skipped\n", stderr);
    return 77;
  }
  return RUN_ALL_TESTS();
}
