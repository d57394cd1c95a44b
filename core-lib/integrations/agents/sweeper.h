// The session sweeper: the one place that watches the screens of the round
// sessions nobody looks at. A pass lists the system's tmux sessions (one
// list-sessions run) and, for each, decides what it needs: end it when its
// agent is signed out, never started or finished (its done file exists),
// park it on a usage limit and resume it after the reset, refuse a
// permission dialog nobody can see, repair one known settings fault of the
// agent, nudge it when its screen stopped moving (the stall watch), and end
// it past its maximum age. Every session it ends is recorded in the list of
// ended sessions, and the round of one it had to end is held for a retry.
//
//   start_session_sweeper();            // once per daemon: its own thread
//   auto parked = usage_parked_sessions_snapshot();
//
// The sweeper blocks on tmux for seconds at a time, so it runs on its own
// operating-system thread, never on the async runtime's workers. Tests make
// their own SessionSweeper with a clock and pauses they control.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "core/models/session_replies.h"

namespace qm::agents {

// A session parked on its agent's usage limit; the sessions list carries it.
using SessionLimit = models::SessionLimit;

struct SessionWatch {
  std::uint64_t fingerprint = 0;
  std::int64_t last_change = 0;
  std::optional<std::int64_t> dialog_since;
  std::optional<std::int64_t> note_typed_at;
  int changes_since_note = 0;
  std::vector<std::int64_t> nudge_times;
};

struct SweeperOptions {
  // Unix seconds; the wall clock when empty.
  std::function<std::int64_t()> clock;
  // The pauses between keys; real sleeps when empty.
  std::function<void(std::chrono::milliseconds)> pause;
  // Whether the session's round waits on an open question card.
  std::function<bool(std::string_view)> has_open_card;
};

// Durations in messages: "10 min" above 119 seconds, else "65 s".
std::string stall_duration_text(std::int64_t seconds);

// True when a vault card asked by a round of the session's cadence (and of
// its map, for a name with a slug) is still open.
bool round_session_has_open_card(std::string_view session);

// The files where the agent reads its own settings; the only ones the
// sweeper repairs.
std::vector<std::filesystem::path> agent_settings_locations();

class SessionSweeper {
 public:
  explicit SessionSweeper(SweeperOptions options = {});

  // One pass; never fails towards its caller.
  void sweep();

  std::vector<SessionLimit> usage_parked_sessions_snapshot();
  std::vector<std::pair<std::string, std::string>> swept_sessions_snapshot();
  std::vector<std::pair<std::string, std::string>> seen_sessions_snapshot();
  void note_typed_into_session(std::string_view session, std::int64_t at);
  std::optional<std::int64_t> session_last_moved_at(std::string_view session);
  bool first_pass_done() const { return first_pass_done_.load(); }

 private:
  struct Pass;
  std::int64_t now() const;
  void pause(std::chrono::milliseconds ms) const;
  bool open_card(std::string_view session) const;
  std::optional<std::string> capture(const std::string& tmux, const std::string& name) const;

  void ended_since_last_pass(const std::map<std::string, std::int64_t>& old_map,
                             const std::map<std::string, std::int64_t>& new_map, std::int64_t now);
  void session_pipeline(Pass& pass, const std::string& name, std::int64_t age, const std::string& command);
  bool check_sign_in(Pass& pass, const std::string& name, std::int64_t age, const std::string& screen);
  bool check_bare_shell(Pass& pass, const std::string& name, const std::string& command,
                        const std::optional<std::string>& screen);
  void check_usage_limit(Pass& pass, const std::string& name, const std::string& screen);
  void check_permission_dialog(Pass& pass, const std::string& name, const std::string& screen);
  void check_settings_error(Pass& pass, const std::string& name, const std::string& screen);
  bool stall_watch(Pass& pass, const std::string& name, const std::string& screen);
  void backstop(Pass& pass, const std::string& name, std::int64_t age, const std::optional<std::string>& screen);
  void reap(const std::string& name, bool sentinel);
  void end_of_pass(Pass& pass);
  // Removes what ended sessions left in the sessions folder (launch
  // scripts, filters, done files and folders, the rounds' copies of the
  // agent's state, each taken back first) once it is ten minutes old.
  void clean_sessions_folder(const std::function<bool(const std::string&)>& is_live);

  SweeperOptions options_;
  std::atomic<bool> first_pass_done_{false};
  std::mutex previous_mutex_;
  std::map<std::string, std::int64_t> previous_sessions_;
  std::mutex movement_mutex_;
  std::map<std::string, std::pair<std::uint64_t, std::int64_t>> pane_movement_;
  std::mutex waiting_mutex_;
  std::map<std::string, std::string> waiting_on_system_;
  std::mutex signed_out_mutex_;
  std::map<std::string, std::string> signed_out_;
  std::mutex parked_mutex_;
  std::map<std::string, SessionLimit> usage_parked_;
  std::mutex dialog_mutex_;
  std::map<std::string, std::int64_t> permission_dialog_seen_;
  std::mutex settings_mutex_;
  std::set<std::string> settings_errors_handled_;
  std::mutex watch_mutex_;
  std::map<std::string, SessionWatch> watches_;
  // The sessions this pass ended, whose rounds are settled at its end.
  std::vector<std::string> reaped_this_pass_;
  bool logged_no_tmux_ = false;
  bool logged_first_pass_ = false;
};

// The process-wide sweeper that the daemon's thread runs and that the
// routes and the session host read.
SessionSweeper& session_sweeper();
// Starts the sweeper's thread (detached; a pass every `poll`, the first one
// `poll` after the start; the daemon's is 10 s). A second call starts nothing.
void start_session_sweeper(std::chrono::milliseconds poll);

std::vector<SessionLimit> usage_parked_sessions_snapshot();
std::vector<std::pair<std::string, std::string>> swept_sessions_snapshot();
void note_typed_into_session(std::string_view session, std::int64_t at);
std::optional<std::int64_t> session_last_moved_at(std::string_view session);
bool sweeper_first_pass_done();
// At the daemon's stop: the cgroups of its rounds that tmux no longer runs
// and that no task holds go (release_limits_of_ended_rounds). Nothing goes
// when the list of sessions cannot be had.
void release_limits_of_ended_rounds_now();

}  // namespace qm::agents
