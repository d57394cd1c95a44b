// The daemon executable run as a real process, with fresh HOME, XDG and
// configuration folders per test: starting it, reading its standard error,
// its port file and index, and open requests on its port.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

extern char** environ;

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "codec/codec.h"
#include "core-lib/daemon/http/loopback_client.h"
#include "core-lib/integrations/agents/testing/tmux_server_guard.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core/models/asset_frontmatter.h"
#include "core/models/config_record.h"
#include "platform/child_process.h"
#include "platform/loopback_listener.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/known_process.h"
#include "platform/testing/private_home.h"
#include "platform/processes.h"
#include "platform/loopback.h"
#include "platform/testing/temp_dir.h"

namespace daemon_process {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits up to a generous bound for `ready`; false when it never came.
inline bool eventually(const std::function<bool()>& ready, std::chrono::seconds bound = 40s) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return ready();
}

// Exit code of a finished child, or -1 when it has not ended within the bound.
inline int wait_exit(pid_t pid, std::chrono::seconds bound = 40s) {
  int status = 0;
  bool done = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, bound);
  if (!done) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A loopback port free at the time of asking, for a daemon given its port.
inline std::uint16_t free_port() { return qm::platform::free_loopback_port(); }

// One vault with its own home, data and configuration folders.
class DaemonProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"vault/.tallyfern", "tmp"}) fs::create_directories(dir_ / folder);
    // A test killed mid-way (ctest's time-out) runs no TearDown: the guard
    // ends the rounds' tmux server of this test's folder when it dies.
    if (const auto tmux = qm::platform::find_on_search_path("tmux"))
      server_stop_ = qm::agents::testing::guard_tmux_server(tmux->string(), tmux_.path());
  }
  void TearDown() override {
    // Through the handles taken at the start: a test may have reaped a
    // daemon it expected to end, and its id may be another program's now.
    for (const qm::platform::ProcessHandle& handle : handles_) {
      (void)handle.send_signal(SIGKILL);
      siginfo_t info{};
      (void)::waitid(P_PIDFD, static_cast<id_t>(handle.fd()), &info, WEXITED | WNOHANG);
    }
    // The rounds' tmux server of this test's daemons ends with it.
    const auto tmux = qm::platform::find_on_search_path("tmux");
    if (!tmux) return;
    qm::agents::testing::end_tmux_server(tmux->string(), tmux_.path());
    server_stop_.reset();  // the server is ended already
  }

  // Starts `quillmoor_daemon daemon --port 0 <extra>` (or exactly `args`
  // after the program name when given); its standard error goes to a file of
  // its own. `settings` false leaves QM_CONFIG_DIR unset (a daemon run by hand).
  // `more_env` adds to the environment (QM_LOG=info, USER=ada, fresh folders).
  pid_t start(const std::vector<std::string>& extra = {}, std::optional<pid_t> app = std::nullopt,
              const std::vector<std::string>& more_env = {}, bool settings = true,
              std::optional<std::vector<std::string>> exact_args = std::nullopt) {
    std::vector<std::string> args = {exe_.string(), "daemon", "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (exact_args) {
      args = {exe_.string()};
      args.insert(args.end(), exact_args->begin(), exact_args->end());
    }
    std::vector<std::string> env = {
        "HOME=" + (dir_ / "home").string(), "XDG_DATA_HOME=" + (dir_ / "data").string(),
        "XDG_CONFIG_HOME=" + (dir_ / "config").string(), "PATH=/usr/bin:/bin", "QM_LOG=info", "USER=ada",
        // Its rounds' tmux server and temporary folders are the test's own,
        // never the person's.
        "TMPDIR=" + (dir_ / "tmp").string(), "TMUX_TMPDIR=" + tmux_.path().string(), qm::testing::daemon_port_entry()};
    if (settings) env.push_back("QM_CONFIG_DIR=" + (dir_ / "vault" / ".tallyfern").string());
    if (app) env.push_back("QM_APP_PID=" + std::to_string(*app));
    // A later entry replaces an earlier one of the same name; a bare name removes it.
    for (const std::string& entry : more_env) {
      const std::string name = entry.substr(0, entry.find('='));
      std::erase_if(env, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
      if (entry.find('=') != std::string::npos) env.push_back(entry);
    }
    const fs::path err = dir_ / ("stderr-" + std::to_string(started_.size()));
    const fs::path out = dir_ / ("stdout-" + std::to_string(started_.size()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, exe_.c_str(), &actions, nullptr, argv.data(), envp.data());
    EXPECT_EQ(spawned, 0);
    posix_spawn_file_actions_destroy(&actions);
    // Opened while the child is certainly this one: not reaped yet, its id
    // is no other's.
    if (spawned == 0)
      if (auto handle = qm::platform::ProcessHandle::open(pid)) handles_.push_back(std::move(*handle));
    started_.push_back(pid);
    stderr_.push_back(err);
    return pid;
  }
  std::string err(std::size_t i) const { return slurp(stderr_[i]); }
  std::string out(std::size_t i) const { return slurp(dir_ / ("stdout-" + std::to_string(i))); }
  bool listening(std::size_t i) const { return err(i).find("Watching for changes") != std::string::npos; }
  // A process the test did not start itself (a daemon a command started),
  // stopped with the test's own.
  const qm::platform::ProcessHandle& keep(qm::platform::ProcessHandle handle) {
    handles_.push_back(std::move(handle));
    return handles_.back();
  }

  // The port file, wherever the vault's cache folder is.
  std::optional<fs::path> port_file() const {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir_ / "data", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename() == "daemon.port") return it->path();
    return std::nullopt;
  }

  qm::testing::TempDir dir_;
  // tmux makes its server's socket there: a short path, whatever TMPDIR is.
  qm::testing::SocketTempDir tmux_;
  std::optional<qm::platform::Child> server_stop_;
  fs::path exe_ = qm::build_paths::daemon_program();  // a test may run a copy elsewhere
  std::vector<pid_t> started_;
  std::vector<fs::path> stderr_;
  // A handle on each process started_ names and each one kept, for the
  // test's end (a deque: a kept one's reference stays valid).
  std::deque<qm::platform::ProcessHandle> handles_;
};

// An open GET on the daemon's port: what has come back so far.
class OpenRequest {
 public:
  OpenRequest(std::uint16_t port, const std::string& path) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    (void)::write(fd_, request.data(), request.size());
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~OpenRequest() { ::close(fd_); }
  const std::string& read() {
    char buf[4096];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) got_.append(buf, static_cast<std::size_t>(n));
    return got_;
  }
  bool saw(const std::string& text) { return read().find(text) != std::string::npos; }

 private:
  int fd_ = -1;
  std::string got_;
};

// The configuration of `vault` once onboarding is done: the identity alice,
// active and the default.
inline qm::models::AppConfig onboarded_config(const fs::path& vault) {
  qm::models::AppConfig config;
  config.quillmoor_path = vault.string();
  config.identities.push_back({.id = "alice",
                               .display_name = "Alice",
                               .created_at = "2024-01-01T00:00:00Z",
                               .is_default = true,
                               .demo_dataset_root = std::nullopt});
  config.active_identity_id = "alice";
  return config;
}

// A vault that has finished onboarding (identity alice), with asset notes.
class OnboardedVault : public DaemonProcess {
 protected:
  const std::vector<std::string> fast_ = {"QM_DAEMON_WATCH_INTERVAL_MS=200", "QM_DAEMON_SETUP_GATE_POLL_MS=100"};

  fs::path vault() const { return dir_ / "vault"; }
  fs::path photos() const { return vault() / "Registry" / "alice" / "photos"; }

  // The port of the running daemon, and one request on it.
  std::uint16_t port() const { return static_cast<std::uint16_t>(std::stoi(slurp(*port_file()))); }
  qm::http::ClientReply call(const std::string& method, const std::string& target) {
    auto r = qm::http::loopback_request(port(), qm::http::ClientRequest{method, target, {}, {}}, 30s);
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : qm::http::ClientReply{};
  }

  void write_config(bool with_identity, const std::string& speech_model = {}) {
    qm::models::AppConfig config = with_identity ? onboarded_config(vault()) : qm::models::AppConfig{};
    config.quillmoor_path = vault().string();
    if (!speech_model.empty()) config.whisper_model = speech_model;
    std::ofstream(vault() / ".tallyfern" / "config.json", std::ios::trunc)
        << qm::codec::to_json_text(config, qm::json::Layout::pretty);
  }
  void write_note(const std::string& name, const std::string& uuid, const std::string& captured = "2024-03-01") {
    std::ofstream(photos() / (name + ".md"), std::ios::trunc)
        << "---\nstatus: done\nphoto_uuid: " << uuid << "\ncaptured_at: " << captured
        << "T10:00:00Z\n---\n\nA photo.\n";
  }
  void write_notes(int count) {
    fs::create_directories(photos());
    for (int i = 0; i < count; ++i) write_note("p" + std::to_string(i), "U" + std::to_string(i));
  }

  // The vault's index, opened beside the daemon (WAL lets both read).
  std::optional<fs::path> index_file() const {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir_ / "data", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename() == "registry_index.sqlite") return it->path();
    return std::nullopt;
  }
  std::int64_t indexed_count() const {
    auto file = index_file();
    if (!file) return -1;
    auto index = qm::index::open_registry_index_at(vault() / "Registry", *file);
    if (!index) return -1;
    return qm::index::count_registry_items(**index).value_or(-1);
  }
  std::optional<std::int64_t> captured_at(const std::string& uuid) const {
    auto file = index_file();
    if (!file) return std::nullopt;
    auto index = qm::index::open_registry_index_at(vault() / "Registry", *file);
    if (!index) return std::nullopt;
    auto match = qm::index::find_by_photo_uuid(**index, uuid);
    if (!match || !*match) return std::nullopt;
    return (*match)->captured_at.value_or(0);
  }
  bool has(std::size_t i, const std::string& text) const { return err(i).find(text) != std::string::npos; }
};

}  // namespace daemon_process
