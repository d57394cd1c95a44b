// A round trigger against the bare multiplexer: how long until the stand-in
// agent's input box is on screen and until the trigger answers, beside a
// bare `new-session` of a shell and one `send-keys` that types the same
// agent's command into it (the floor of putting an agent on screen).
//
// Runs on a private tmux server (TMUX_TMPDIR in a temporary folder) with the
// stand-in agents, in the rounds' test vault with the product's own launch
// timing; every session is killed after its run. Prints the medians and the
// ratios: the screen against the bare calls, the reply against the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core-lib/integrations/agents/session_launch.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/rounds/testing/round_fixture.h"
#include "core-lib/integrations/rounds/trigger_job.h"

namespace {

using Clock = std::chrono::steady_clock;
using qm::agents::testing::TmuxTest;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

class Rig : public qm::rounds::testing::RoundTest {
 public:
  void TestBody() override {}
  void up() {
    SetUp();
    // The product's timing, not the tests' shortened one.
    qm::agents::set_launch_timing(std::nullopt);
    hold_server();
  }
  void down() { TearDown(); }

  // The first session of this vault whose name starts so, once one exists.
  std::string session_named(const std::string& head, Clock::time_point until) {
    while (Clock::now() < until) {
      std::string listed = tmux({"list-sessions", "-F", "#{session_name}"});
      for (std::size_t at = 0; at < listed.size();) {
        std::size_t end = listed.find('\n', at);
        if (end == std::string::npos) end = listed.size();
        std::string name = listed.substr(at, end - at);
        if (name.starts_with(head)) return name;
        at = end + 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {};
  }
  bool input_box_on(const std::string& name, Clock::time_point until) {
    while (Clock::now() < until) {
      if (tmux({"capture-pane", "-p", "-t", "=" + name + ":"}).find("│ ❯") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // new-session of a shell and send-keys of the agent's command: the two
  // calls' own time, and the time until the agent's box shows.
  std::pair<double, double> bare(int run) {
    const std::string name = "tf-bare-" + std::to_string(run);
    const auto began = Clock::now();
    tmux({"new-session", "-d", "-s", name, "-c", vault_.string(), "/bin/sh"});
    tmux({"send-keys", "-t", "=" + name + ":", "-l", "--", "exec '" + standin("claude") + "'\n"});
    const double calls = ms_since(began);
    const bool shown = input_box_on(name, began + std::chrono::seconds(20));
    const double screen = shown ? ms_since(began) : -1;
    tmux({"kill-session", "-t", "=" + name});
    return {calls, screen};
  }

  // One trigger: until the round's box shows, and until its answer.
  std::pair<double, double> trigger() {
    qm::rounds::TriggerJob job{.request = {.vault = vault_, .agent_program = standin("claude"), .cadence = "weekly"}};
    job.request.emit = [](std::string_view, qm::json::Value) {};
    const auto began = Clock::now();
    auto answer = std::async(std::launch::async, [&] { return qm::rounds::run_trigger_job(job); });
    const std::string name = session_named("tf-dreamer-weekly-", began + std::chrono::seconds(30));
    const bool shown = !name.empty() && input_box_on(name, began + std::chrono::seconds(30));
    const double screen = shown ? ms_since(began) : -1;
    auto said = answer.get();
    const double reply = ms_since(began);
    if (!said) std::fprintf(stderr, "the trigger failed: %s\n", said.error().display().c_str());
    if (!name.empty()) tmux({"kill-session", "-t", "=" + name});
    return {screen, reply};
  }
};

}  // namespace

int main() {
  constexpr int kRuns = 7;
  Rig rig;
  rig.up();
  std::vector<double> calls, bare_screen, screen, reply;
  for (int run = 0; run < kRuns; ++run) {
    auto [c, s] = rig.bare(run);
    calls.push_back(c);
    bare_screen.push_back(s);
    auto [ts, tr] = rig.trigger();
    screen.push_back(ts);
    reply.push_back(tr);
  }
  rig.down();
  const double c = median(calls), bs = median(bare_screen), s = median(screen), r = median(reply);
  std::printf("bare new-session + send-keys: calls %.1f ms, agent's box on screen %.1f ms\n", c, bs);
  std::printf("round trigger: agent's box on screen %.1f ms, reply %.1f ms\n", s, r);
  std::printf("ratio screen / bare screen: %.2fx (target 1.5x)\n", s / bs);
  std::printf("ratio reply / trigger's screen: %.2fx\n", r / s);
  return 0;
}
