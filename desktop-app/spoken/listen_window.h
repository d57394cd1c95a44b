// The listen window's side of a listen request: the process-wide queue of
// requests (one shown, the rest waiting in arrival order), the answers its
// page reads (`listen_current`, `listen_words`), the three steps it reports
// to the daemon (started, the recording, cancel), and the end of a shown
// request, after which the next waiting one comes up in a new window.
//
//   take_listen_request(ops, request);     // queued; shown when none is
//   listen_audio_body(ops, id, bytes, "audio/webm;codecs=opus", 12.3);
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "codec/json_value.h"
#include "core/models/daemon_routes.h"
#include "desktop-app/screen_kit/guarded_state.h"
#include "platform/error.h"
#include "desktop-app/spoken/spoken_replies.h"

namespace qm::desktop {

class Shell;

struct ListenQueue {
  std::deque<json::Value> waiting;     // oldest first, the daemon's request records
  std::optional<json::Value> current;  // the request the window shows
  // The id of the shown request whose window could not record and has
  // already told the daemon why: its window stays up, saying so, for the
  // reading wait of its operations (or until the person ends it sooner),
  // though the daemon has closed the request.
  std::optional<std::string> kept;
};

// lock_listen_state: the one queue of the process.
GuardedState<ListenQueue>& listen_state();

// What the listen window needs of the window shell; every call but `post`
// runs on the user-interface thread.
struct ListenWindowOps {
  std::function<bool()> exists;                     // a window labelled "listen" is there
  std::function<void()> close;                      // ask it to close
  std::function<bool()> build;                      // build it anew; false when that failed
  std::function<void(std::function<void()>)> post;  // run on the user-interface thread
  std::chrono::milliseconds retry_wait{150};
  // How long a window that could not record keeps saying why once its
  // request has ended.
  std::chrono::milliseconds reading_wait{5000};
};

// The operations over the application's shell.
ListenWindowOps shell_listen_ops(Shell& shell);

inline constexpr std::uint32_t kListenOpenAttempts = 40;
// Logical pixels between the window and the work area's right and top edges.
inline constexpr int kListenMargin = 24;
// The global key that finishes a recording.
inline constexpr std::string_view kDoneKey = "<Ctrl><Alt>Return";

// The last non-empty piece of a session folder split at "\" and "/"; empty
// for anything but a text with such a piece.
std::string listen_folder_of(const json::Value& session);

// Null when nothing is shown, else {id, prompt, folder, max_secs, waiting};
// "queue poisoned" on a damaged lock.
qm::Result<std::optional<ListenCurrentReply>> listen_current_reply();

// The window's eleven texts in the language load_ui_words chooses.
ListenWordsReply listen_words_reply(std::uint64_t waiting, const std::optional<std::string>& folder,
                                    const std::optional<std::string>& locale);

// A POST of no body to a step of the vault's daemon (within the step's
// limit), with one query pair form-encoded when given; the reply read as JSON.
qm::Result<json::Value> daemon_post_bytes(const models::BytesRoute& step, std::string_view id,
                                          const std::optional<std::pair<std::string, std::string>>& query);

// The path of a request's step: its route with the id percent-encoded, so
// that no id reaches another route.
std::string listen_route(const models::BytesRoute& step, std::string_view id);

// The seconds of a recording with exactly one decimal ("12.3", "3.0").
std::string one_decimal_seconds(double seconds);

// The three steps the page reports. Started and a refused recording leave
// the window as it is; an accepted recording and every cancel end the shown
// request.
qm::Result<void> listen_started_body(std::string_view id);
qm::Result<void> listen_audio_body(const ListenWindowOps& ops, std::string_view id, const std::string& bytes,
                                   std::string_view mime, double duration);
qm::Result<void> listen_cancel_body(const ListenWindowOps& ops, std::string_view id);
// The window cannot record (no microphone, no permission): the daemon is
// told at once, with the microphone's own reason in the form a cancel
// reason reads ("this machine has no microphone"), so the asker learns why
// without waiting; the window stays up saying so for the reading wait, then
// the request ends on this side too and the window closes.
qm::Result<void> listen_unable_body(const ListenWindowOps& ops, std::string_view id, std::string_view why);
// "This machine has no microphone." as "this machine has no microphone": no
// closing full stop, and a first word that is no name ("I", "Windows",
// "NotFoundError") lower-cased; empty or blank text reads "the microphone did not start".
std::string listen_cancel_reason(std::string_view why);

// Appends a request the daemon announced; brings it up when none is shown.
void take_listen_request(const ListenWindowOps& ops, json::Value request);

// The daemon ended a request (answered, cancelled, timed out): it leaves the
// queue, and when it is the shown one its window ends as after a cancel.
void drop_listen_request(const ListenWindowOps& ops, std::string_view id);

// listen_post: clears the shown request and schedules the next one.
void finish_listen(const ListenWindowOps& ops);
// On the user-interface thread: closes the old window, and when nothing is
// shown makes the oldest waiting request current and opens the window.
void show_next_listen_request(const ListenWindowOps& ops);
// On the user-interface thread: while an old window remains and attempt is
// below the cap, asks it to close and comes back after the retry wait.
void open_listen_window(const ListenWindowOps& ops, std::uint32_t attempt);
// The person closed the window: tells the daemon (on a thread of its own,
// so the close is not held up) and ends the shown request.
void cancel_listen_on_close(const ListenWindowOps& ops);

}  // namespace qm::desktop
