// The daemon progress relay: one background thread follows the daemon's
// event stream ("/progress"), keeps the latest progress of each asset in the
// process-wide progress table, and tells the page "progress:changed" with
// the daemon's event itself ({"event": name, "payload": data}) for the eleven
// kinds of change the screens follow, so a screen can update from the data
// without asking again. It finds the port again before every connection, so a daemon
// restarted on another port is followed within two seconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/http_client.h"
#include "core/models/asset_progress.h"
#include "desktop-app/screen_kit/guarded_state.h"
#include "desktop-app/shell/shell.h"

namespace qm::desktop {

// The daemon's progress record of one asset, and when it came. The kind of
// asset is not part of the progress record but the in-play panel shows it,
// so it is kept from the same payload.
struct ProgressEntry : models::AssetProgress {
  std::optional<std::string> item_type;
  std::chrono::steady_clock::time_point received_at;
};

// The relayed daemon event names, in matching order. "questions-changed"
// (a question card written, changed or removed) is how the Questions screen
// learns that its cards changed without asking for them again and again;
// "own-session-moves-changed" (the watch moved out what the agent in the
// person's own session made), "own-session-memory-ended" (the watch
// ended that session past its memory ceiling), "session-keeper-changed" (a
// keeper stopped, or going on again) and "dreamer-session-killed" (a
// session ended, its keeper gone among the reasons) are how the Sessions
// screen shows them at once.
inline constexpr std::string_view kRelayedEvents[] = {"asset-status-updated",
                                                      "voice-memo-recorded",
                                                      "registry-updated",
                                                      "timeline-updated",
                                                      "transcription-deleted",
                                                      "transcription-cancelled",
                                                      "transcription-retranscribe-queued",
                                                      "transcription-source-deleted",
                                                      "questions-changed",
                                                      "own-session-moves-changed",
                                                      "own-session-memory-ended",
                                                      "session-keeper-changed",
                                                      "dreamer-session-killed"};

// The process-wide table: the latest entry of each asset by file path, a
// copy on each read. Its lock damaged, a store is dropped and a read finds
// nothing.
std::optional<ProgressEntry> progress_entry_of(std::string_view file_path);
void store_progress_entry(ProgressEntry entry);
// Counts the stores: a reader that built something from the table knows by
// it whether the table may have changed since.
std::uint64_t progress_table_stores();

using ProgressTable = std::map<std::string, ProgressEntry, std::less<>>;
GuardedState<ProgressTable>& progress_table();
GuardedState<ProgressTable>::Held lock_progress_table();

// Handles one line of the stream: stores an "asset-status-updated" payload
// that reads as the progress record (one that does not is skipped), emits
// "progress:changed" with the event for a relayed name (a question card's
// change also has the tray's badge counted again), and hands
// "listen-requested" and "listen-closed" to the listen window.
void relay_progress_line(std::string_view line, Shell& shell);

// Hands each open listen request the daemon lists (GET /listen/pending) to
// the listen window; failures are passed over.
void take_pending_listen_requests(std::uint16_t port, Shell& shell);

class ProgressRelay {
 public:
  // `port_of` finds the daemon's port before each connection.
  ProgressRelay(Shell& shell, std::function<std::optional<std::uint16_t>()> port_of,
                std::chrono::milliseconds retry = std::chrono::seconds(2));
  ~ProgressRelay();  // stops the thread
  ProgressRelay(const ProgressRelay&) = delete;
  ProgressRelay& operator=(const ProgressRelay&) = delete;

 private:
  void loop();
  // Waits the retry delay, or until stopped.
  void pause();
  Shell& shell_;
  std::function<std::optional<std::uint16_t>()> port_of_;
  std::chrono::milliseconds retry_;
  // The stop, and the stream being read, which a stop wakes: the reader
  // waits on the stream and on the stop alone, never in steps.
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  base::HttpResponse* reading_ = nullptr;
  std::thread thread_;
};

// Starts the relay for the vault at most once per process, bound to `shell`
// for the rest of it: only the application's own shell, which lives as long
// as the process, is handed here (at its start). A command's shell may go
// before the process does, and the relay would go on telling it events.
void ensure_progress_relay(Shell& shell);

}  // namespace qm::desktop
