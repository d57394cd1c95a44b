// A round's start against bare tmux plus bare bubblewrap: how long until the
// stand-in agent's first line is drawn in its pane.
//
// - The round: the daemon's own way, with its API served, its doors opener
//   and its guard of program starts set as the daemon sets them: the
//   sandbox plan, the round's network (its doors, the bridge program
//   inside), the system-call policy, the launch script, tmux new-session, the
//   first-run watch. The agents' writes go as the daemon has them go: through
//   the vault's keeper of this build where one can run, else under the
//   supervisor of their calls (both lie beside the daemon, as the daemon
//   finds them; QM_DAEMON_VAULT_KEEPER=off leaves the keeper out, as it
//   does for the daemon); the line of figures says which.
// - The bare run: one `tmux new-session` whose command is bubblewrap with
//   the arguments of the same plan object, named for its session as the
//   round's is (every bind, the session's own folders among them, the
//   network of its own, the environment it sets and unsets; the writable
//   folders bound straight, no keeper), made before the clock starts,
//   running the same stand-in agent directly: no filter, no bridges, no
//   launch script.
//
// Runs on a private tmux server (TMUX_TMPDIR in a temporary folder) in the
// agents' test vault with the stand-in agents; every session is killed after
// its run. Prints the median and 90th percentile of both, and the ratio of
// the medians (the round should stay within 1.2x of the bare run). Needs
// bubblewrap and user namespaces; says why and ends otherwise.
//
// The pane is looked at through one tmux control client, made before the
// runs, for both kinds alike: a look costs the server a capture and starts
// no program, so the looks take little of a core the start shares with
// them (pinned to one core, the tmux programs started for looks took about
// a third of its samples, and ran beside the round's set-up but not beside
// the bare run's tmux, which is waited for before the first look).
// "--spawned-looks" looks the old way, a tmux program a look.
//
//   round_start_bench [RUNS] [--spawned-looks] [--notes N]
//
// "--notes N" first fills the vault's note folder with N notes, 100 a
// folder: what the round's start costs on a large vault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core-lib/daemon/http/server.h"
#include "core-lib/daemon/round_doors.h"
#include "core-lib/daemon/routes/route_table.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/state/state_source.h"
#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/integrations/fence/round_network.h"
#include "core-lib/integrations/fence/round_writable_guard.h"
#include "core-lib/integrations/fence/vault_keeper.h"
#include "core-lib/integrations/agents/round_agent_home.h"
#include "core-lib/integrations/agents/round_writable_settings.h"
#include "core-lib/integrations/agents/session_launch.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "platform/child_process.h"
#include "platform/folders.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace qm;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// A tmux control client attached to a session that stays: each look sends
// one command and reads its answer between "%begin" and "%end" (or
// "%error", for a session not there yet), passing over notifications.
class PaneLooks {
 public:
  bool start(const std::string& held) {
    platform::SpawnOptions opts;
    opts.program = "tmux";
    opts.args = {"-L", "tallyfern", "-C", "attach", "-t", "=" + held};
    opts.in = opts.out = platform::Stdio::pipe;
    opts.err = platform::Stdio::null;
    auto child = platform::Child::spawn(opts);
    if (!child) return false;
    child_.emplace(std::move(*child));
    // The attach command answers first, with a block of its own.
    return answer().has_value() && look("=" + held + ":").has_value();
  }
  void stop() {
    if (child_) child_->kill_and_wait();
    child_.reset();
  }
  // The pane's text; none when the client failed.
  std::optional<std::string> look(const std::string& target) {
    const std::string command = "capture-pane -p -t '" + target + "'\n";
    if (::write(child_->stdin_pipe().get(), command.data(), command.size()) != static_cast<ssize_t>(command.size()))
      return std::nullopt;
    return answer();
  }

 private:
  // The next command's answer: its text, empty for an error.
  std::optional<std::string> answer() {
    std::string text;
    bool inside = false;
    while (true) {
      auto line = next_line();
      if (!line) return std::nullopt;
      if (!inside) {
        inside = line->starts_with("%begin ");
        continue;
      }
      if (line->starts_with("%end ")) return text;
      if (line->starts_with("%error ")) return std::string();  // the text was tmux's complaint
      text += *line + "\n";
    }
  }
  std::optional<std::string> next_line() {
    while (true) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[4096];
      const ssize_t n = ::read(child_->stdout_pipe().get(), chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  std::optional<platform::Child> child_;
  std::string buffer_;
};

class Rig : public agents::testing::TmuxTest {
 public:
  void TestBody() override {}

  // The daemon's API on a loopback port and its opener of rounds' doors.
  bool up(bool spawned_looks, int notes) {
    SetUp();
    if (HasFatalFailure()) return false;
    // The product's launch timing, not the tests' shortened one.
    agents::set_launch_timing(std::nullopt);
    write_scenario("claude", R"({"state":"idle","after_prompt":"idle"})");
    // As the daemon's start does: no program a round could write is started.
    agents::install_round_writable_guard(agents::configured_round_writable());
    state_ = daemon::new_daemon_state();
    source_ = std::make_unique<daemon::StateStatusSource>(state_);
    auto started = daemon::start_http_server(io_, daemon::HandlerContext{*source_, state_}, 0);
    if (!started) {
      std::fprintf(stderr, "the daemon's API did not start: %s\n", started.error().display().c_str());
      return false;
    }
    server_ = std::move(started->server);
    thread_ = std::thread([this] { io_.run(); });
    // The daemon's settings, with the bridge program where the daemon
    // finds it: beside the daemon of this build.
    daemon::RoundDoorSettings settings = daemon::daemon_round_door_settings(started->port);
    settings.bridge = fs::path(build_paths::daemon_program()).parent_path() / agents::kRoundBridgeProgram;
    agents::set_round_network_opener(daemon::round_network_opener(*server_, std::move(settings)));
    // The daemon finds its vault's keeper beside it, unless told there is
    // none (QM_DAEMON_VAULT_KEEPER=off, as the daemon is); the fixture names
    // the supervisor's program already.
    const char* keeper = std::getenv("QM_DAEMON_VAULT_KEEPER");
    if (!keeper || std::string_view(keeper) != "off")
      agents::set_vault_keeper_program(fs::path(build_paths::daemon_program()).parent_path() /
                                       agents::kVaultKeeperProgram);
    hold_server();
    looks_on_ = !spawned_looks;
    if (looks_on_ && !looks_.start("tf-hold")) {
      std::fprintf(stderr, "no tmux control client to look at the panes\n");
      return false;
    }
    for (int n = 0; n < notes; ++n) {
      const fs::path folder = vault_ / "Notes" / "many" / std::to_string(n / 100);
      if (n % 100 == 0) fs::create_directories(folder);
      std::ofstream(folder / (std::to_string(n % 100) + ".md")) << "x\n";
    }
    return true;
  }
  void down() {
    looks_.stop();
    agents::set_round_network_opener({});
    server_->stop();
    guard_.reset();
    io_.stop();
    thread_.join();
    TearDown();
    // The vault's keeper ends with its mount; no sandbox holds it now.
    agents::stop_tending_vault_keepers();
    agents::unmount_keeper_mount(agents::vault_keeper_mount_point(vault_));
    agents::set_vault_keeper_program(std::nullopt);
  }

  // Until the pane shows a line with something on it.
  bool first_line_on(const std::string& name, Clock::time_point until) {
    while (Clock::now() < until) {
      const std::string target = "=" + name + ":";
      std::string screen;
      if (looks_on_) {
        auto looked = looks_.look(target);
        if (!looked) return false;
        screen = std::move(*looked);
      } else {
        screen = tmux({"capture-pane", "-p", "-t", target});
      }
      if (screen.find_first_not_of(" \n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void end_session(const std::string& name) {
    tmux({"kill-session", "-t", "=" + name});
    agents::forget_round_network(name);
  }

  std::string name(const char* kind, int run) const {
    return std::string("tf-dreamer-") + kind + "-" + agents::vault_tag(vault_.string()) + "-" + std::to_string(run);
  }

  // The round, the daemon's way: until its agent's first line.
  double round(int run) {
    const std::string session = name("bench", run);
    const auto began = Clock::now();
    auto started = std::async(std::launch::async, [&] {
      return agents::start_fenced_agent_session(tmux_program_, session, vault_, "", standin("claude"),
                                                agents::AgentHome::claude);
    });
    const bool shown = first_line_on(session, began + std::chrono::seconds(30));
    const double took = shown ? ms_since(began) : -1;
    if (auto done = started.get(); !done)
      std::fprintf(stderr, "the round did not start: %s\n", done.error().display().c_str());
    end_session(session);
    return took;
  }

  // Bubblewrap with the same plan, straight in tmux: until the first line.
  double bare(int run) {
    const std::string session = name("bare", run);
    auto bwrap = agents::agent_sandbox_ready();
    platform::SandboxPlan plan =
        agents::agent_sandbox_plan(vault_, agents::AgentHome::claude, agents::agents_fence_host(), *bwrap, session);
    auto net = agents::open_round_network(session, agents::AgentHome::claude);
    if (!net) {
      std::fprintf(stderr, "no round network: %s\n", net.error().display().c_str());
      return -1;
    }
    agents::add_round_network(plan, *net);
    plan.call_policy = false;
    // The environment the daemon gives a round's session.
    std::vector<std::string> args = {"new-session"};
    for (const std::string& set :
         {"QM_CONFIG_DIR=" + (vault_ / ".tallyfern").string(), std::string("CLAUDE_CODE_ENABLE_CFC=false"),
          "CLAUDE_CONFIG_DIR=" + (vault_ / ".tallyfern" / "claude").string(),
          "PATH=" + std::string(std::getenv("PATH")), "HOME=" + home_.string()})
      args.insert(args.end(), {"-e", set});
    args.insert(args.end(), {"-d", "-s", session, "-c", vault_.string()});
    for (std::string& a : platform::sandbox_arguments(plan, {standin("claude")})) args.push_back(std::move(a));
    const auto began = Clock::now();
    tmux(args);
    const bool shown = first_line_on(session, began + std::chrono::seconds(30));
    const double took = shown ? ms_since(began) : -1;
    if (!shown) std::fprintf(stderr, "the bare run drew nothing\n");
    end_session(session);
    agents::take_back_round_agent_home(session);
    return took;
  }

 private:
  std::shared_ptr<daemon::DaemonState> state_;
  std::unique_ptr<daemon::StateStatusSource> source_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
  PaneLooks looks_;
  bool looks_on_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  bool spawned_looks = false;
  int notes = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--spawned-looks") == 0) spawned_looks = true;
    if (std::strcmp(argv[i], "--notes") == 0 && i + 1 < argc) notes = std::max(0, std::atoi(argv[++i]));
  }
  if (auto ready = agents::agent_sandbox_ready(); !ready) {
    std::printf("skipped: %s\n", ready.error().display().c_str());
    return 0;
  }
  Rig rig;
  if (!rig.up(spawned_looks, notes)) return 1;
  std::vector<double> bare, round;
  // One of each first, not counted: the first sandbox warms the page cache.
  (void)rig.bare(1000);
  (void)rig.round(1000);
  for (int run = 0; run < runs; ++run) {
    bare.push_back(rig.bare(run));
    round.push_back(rig.round(run));
  }
  const std::string writes = agents::vault_keeping_text();
  rig.down();
  if (std::find(bare.begin(), bare.end(), -1) != bare.end() ||
      std::find(round.begin(), round.end(), -1) != round.end()) {
    std::printf("a run drew nothing within 30 s\n");
    return 1;
  }
  const double b50 = quantile(bare, 0.5), b90 = quantile(bare, 0.9);
  const double r50 = quantile(round, 0.5), r90 = quantile(round, 0.9);
  std::printf("looks: %s; notes in the vault: %d; the round's writes: %s\n",
              spawned_looks ? "a tmux program each" : "one control client", notes, writes.c_str());
  std::printf("bare tmux + bubblewrap, same binds: first line %.1f ms median, %.1f ms p90 (%d runs)\n", b50, b90, runs);
  std::printf("round start, the daemon's way:      first line %.1f ms median, %.1f ms p90\n", r50, r90);
  std::printf("ratio of the medians: %.2fx (target 1.2x); of the p90s: %.2fx\n", r50 / b50, r90 / b90);
  return 0;
}
