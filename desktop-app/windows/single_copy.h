// One primary copy of the application at a time, and the hand-over to a
// newer build. At start the primary copy looks for another running copy of
// the same program; it defers to one of the same or a newer build (asking
// it to raise its window, then ending), and asks an older one to quit (by
// force after ten seconds) before it carries on. Each copy that carries on
// records its process id and build in running.json.
//
// Copies talk over abstract Unix sockets named with the user id: the
// primary copy's "Tallyfern-quit-on-request-<uid>" (with a suffix of its
// own when its local data folder is not the person's usual one, as in
// tests), and each copy's own window channel. Only copies of this user
// that keep their data in the same local data folder count as copies. A line is "quit" or "raise"; a request from a process of
// another user is refused, and a sender talks only to a listener of its own
// user.
//
//   if (!run_single_copy_gate(hooks)) return 0;   // deferred to another copy
//   auto listener = RequestListener::start(quit_request_name(getuid()), on_word);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::desktop {

// ---- The decision ----

enum class GateDecision { carry_on, defer, take_over };
// "CarryOn", "Defer", "TakeOver".
std::string_view decision_name(GateDecision decision);

// True when the name, ASCII letters lower-cased, holds ".old-" after its
// first character and ends in the digits after the last ".old-".
bool is_old_exe_name(std::string_view name);
// The name without a trailing ".old-<digits>" (the name an update left a
// replaced executable under).
std::string_view current_exe_name(std::string_view name);

// What is known of the other copy.
struct OtherCopy {
  std::int64_t pid = 0;
  std::optional<std::string> build = std::nullopt;          // from running.json, when it names this pid
  std::string exe_name = {};                                // its executable's file name now
  bool exe_replaced = false;                                // its executable file was deleted or replaced
  std::optional<std::int64_t> started_at = std::nullopt;    // Unix seconds
  std::optional<std::int64_t> our_exe_born = std::nullopt;  // our executable file's birth time, Unix seconds
};

// Known build: older takes over, else defers. Unknown: an old or replaced
// executable is taken over, and so is a copy that started more than 60
// seconds before our executable file was made; otherwise defer.
GateDecision decide_gate(const OtherCopy& other);

// One process of a snapshot: its executable's file name, id and parent.
struct ProcessEntry {
  std::string name;
  std::int64_t pid = 0;
  std::int64_t parent = 0;
  // Started with --vault, or serving the page without a window (--serve):
  // never the primary copy.
  bool vault_window = false;
};

// The first process running our program (by name, an update's ".old-N"
// name included) that is not us, not our child and not the child of
// another copy (a vault window it opened), nor a vault window at all.
std::optional<std::int64_t> find_other_copy(const std::vector<ProcessEntry>& snapshot, std::string_view own_name,
                                            std::int64_t own_pid);

// ---- running.json ----

// <cache folder>/running.json; none without a local data folder.
std::optional<std::filesystem::path> running_json_path();
// {"pid":<ours>,"build":"<this build>"}, by a rename over the file;
// failures are ignored.
void write_running_json();
// The build running.json records for `pid`, when it names that process.
std::optional<std::string> recorded_build_of(std::int64_t pid);

// ---- Requests between copies ----

std::string quit_request_name(uid_t uid);
std::string window_channel_name(uid_t uid, std::int64_t pid);

// Whether a connection whose peer is `peer` may ask this copy anything.
bool peer_may_ask(std::optional<uid_t> peer, uid_t own);

// Listens on an abstract socket and hands each request word of a peer of
// our user to `on_word`, on the listener's own thread. Ends when dropped.
class RequestListener {
 public:
  static Result<std::unique_ptr<RequestListener>> start(std::string name,
                                                        std::function<void(std::string word)> on_word);
  ~RequestListener();
  RequestListener(const RequestListener&) = delete;
  RequestListener& operator=(const RequestListener&) = delete;

  struct Impl;

 private:
  explicit RequestListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Sends one word to the listener of `name`; fails when none listens, or the
// listener is not of our user.
Result<void> send_request(std::string_view name, std::string_view word);

// ---- Processes ----

// Whether a process of ours keeps its data where we do: a copy with another
// local data folder (another HOME, a test's private one) is a copy of its
// own and never the primary copy of this one. A process whose environment
// cannot be read counts as ours while it runs; one that ended since it was
// listed (gone, or a zombie) does not count at all.
bool shares_our_data(std::int64_t pid);

// True when the process ends within `limit`, or cannot be found at all.
bool wait_for_process_exit(std::int64_t pid, std::chrono::milliseconds limit);

// ---- The gate ----

struct GateOptions {
  // Shown when an older copy will not go; blocks until dismissed.
  std::function<void(const std::optional<std::string>& build)> show_older_copy_message;
  // The waits for the older copy (the product's are 10 s and 5 s).
  std::chrono::milliseconds quit_wait = std::chrono::seconds(10);
  std::chrono::milliseconds kill_wait = std::chrono::seconds(5);
};

// Carries on (true) after writing running.json; false when this process
// should end with exit code 0 (deferred, or an older copy would not go).
bool run_single_copy_gate(const GateOptions& options);

// The other copy's side: the listener of the quit request. "quit" runs
// `on_quit` (after logging that a newer copy asked), "raise" runs
// `on_raise`.
Result<std::unique_ptr<RequestListener>> await_quit_request(std::function<void()> on_quit,
                                                            std::function<void()> on_raise);

}  // namespace qm::desktop
