// The process-wide list of listen requests and the notifier that wakes the
// long polls waiting on them. Requests live only in memory: a restarted
// daemon knows none.
//
//   auto req = create_listen_request(body);              // emits "listen-requested"
//   auto waiter = listen_notifier().subscribe();         // before looking
//   auto look = look_up_listen_request(req.id);          // copy + how many are ahead
//   co_await runtime::until(runtime::notified(*waiter), deadline);   // async.h
//   auto r = set_listen_state(req.id, ListenState::done, ListenUpdate::with_text("yes"));
//
// Rules: every state change goes through set_listen_state, which notifies
// after releasing the lock and then, for an end state, emits "listen-closed".
// Every operation hands out copies. The lock is never held across a wait,
// a file access or an event.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/runtime/sync.h"
#include "core/models/listen_records.h"
#include "platform/error.h"

namespace qm::services {

using models::ListenRequest;
using models::ListenState;

inline constexpr std::string_view kListenRegistryPoisoned = "registry poisoned";
inline constexpr std::string_view kNoSuchListenRequest = "no such request";

// The one field a state change may also set.
struct ListenUpdate {
  enum class Kind { none, text, reason, duration_secs } kind = Kind::none;
  std::string value;
  double secs = 0;
  static ListenUpdate none() { return {}; }
  static ListenUpdate with_text(std::string t) { return {Kind::text, std::move(t), 0}; }
  static ListenUpdate with_reason(std::string r) { return {Kind::reason, std::move(r), 0}; }
  static ListenUpdate with_duration(double s) { return {Kind::duration_secs, {}, s}; }
};

// Wakes every waiter that subscribed before notify_waiters; a later
// subscriber is not woken by an earlier notification.
class ListenNotifier {
 public:
  std::shared_ptr<runtime::Notify> subscribe();
  void notify_waiters();

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<runtime::Notify>> waiters_;
};
ListenNotifier& listen_notifier();

// Marks the registry unusable (or usable again), as after a holder that
// failed in the middle of an update.
void set_listen_registry_poisoned(bool poisoned);
// Empties the registry and makes it usable (tests, and nothing else).
void reset_listen_registry();

// Creates a waiting request (pruning ended ones older than an hour first),
// emits "listen-requested" with it and logs the asker. An unusable registry
// stores nothing; the request is still answered.
ListenRequest create_listen_request(const models::listen::CreateBody& body);

// Fails with "registry poisoned", "no such request" or the refusal text of
// the state machine; nothing changes then.
Result<ListenRequest> set_listen_state(std::string_view id, ListenState to, ListenUpdate update);

struct ListenLook {
  ListenRequest request;
  std::uint64_t ahead = 0;
};
// None for an unknown id or an unusable registry.
std::optional<ListenLook> look_up_listen_request(std::string_view id);

// The open requests, oldest first; empty while the registry is unusable.
std::vector<ListenRequest> pending_listen_requests();

// Records where a kept recording's note lies; no state change, no notify.
void set_listen_file_path(std::string_view id, std::string path);

// The transcript of an asset note whose `audio_status` is done; none for
// any problem.
std::optional<std::string> done_transcript_from_note(const std::filesystem::path& path);

// The default vault folder that a first start found in use by something
// else and left alone, for the status report.
void record_declined_vault_folder(std::string folder);
std::optional<std::string> read_declined_vault_folder();

}  // namespace qm::services
