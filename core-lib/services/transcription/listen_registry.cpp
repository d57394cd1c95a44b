#include "core-lib/services/transcription/listen_registry.h"

#include <algorithm>
#include <chrono>
#include <shared_mutex>

#include "codec/codec.h"
#include "core-lib/runtime/event_bus.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/optional_words.h"
#include "core/models/asset_frontmatter.h"
#include "decisions/listen_rules.h"

namespace qm::services {

namespace {
constexpr std::string_view kListenRegistryLog = "quillmoor::daemon::listen";

struct Registry {
  std::mutex mutex;
  bool poisoned = false;
  std::vector<ListenRequest> list;
};

Registry& registry() {
  static Registry r;
  return r;
}

void apply(ListenRequest& req, ListenUpdate& update) {
  switch (update.kind) {
    case ListenUpdate::Kind::none:
      break;
    case ListenUpdate::Kind::text:
      req.text = std::move(update.value);
      break;
    case ListenUpdate::Kind::reason:
      req.reason = std::move(update.value);
      break;
    case ListenUpdate::Kind::duration_secs:
      req.duration_secs = update.secs;
      break;
  }
}

}  // namespace

std::shared_ptr<runtime::Notify> ListenNotifier::subscribe() {
  auto waiter = std::make_shared<runtime::Notify>();
  std::lock_guard guard(mutex_);
  std::erase_if(waiters_, [](const std::weak_ptr<runtime::Notify>& w) { return w.expired(); });
  waiters_.push_back(waiter);
  return waiter;
}

void ListenNotifier::notify_waiters() {
  std::vector<std::weak_ptr<runtime::Notify>> woken;
  {
    std::lock_guard guard(mutex_);
    woken.swap(waiters_);
  }
  for (auto& w : woken)
    if (auto n = w.lock()) n->notify_one();  // a permit: a waiter not yet waiting still sees it
}

ListenNotifier& listen_notifier() {
  static ListenNotifier n;
  return n;
}

void set_listen_registry_poisoned(bool poisoned) {
  std::lock_guard guard(registry().mutex);
  registry().poisoned = poisoned;
}

void reset_listen_registry() {
  std::lock_guard guard(registry().mutex);
  registry().poisoned = false;
  registry().list.clear();
}

ListenRequest create_listen_request(const models::listen::CreateBody& body) {
  auto created_at = base::UtcTime::from(std::chrono::system_clock::now());
  auto req = decisions::build_listen_request(body, created_at, decisions::new_listen_id());
  {
    std::lock_guard guard(registry().mutex);
    if (!registry().poisoned) {
      decisions::prune_listen_registry(registry().list, created_at);
      registry().list.push_back(req);
    }
  }
  runtime::emit_event("listen-requested", codec::to_json_value(req));
  log::info(kListenRegistryLog, "listen: request {} from {}", req.id, base::quoted_or_none(req.session));
  return req;
}

Result<ListenRequest> set_listen_state(std::string_view id, ListenState to, ListenUpdate update) {
  ListenRequest copy;
  {
    std::lock_guard guard(registry().mutex);
    if (registry().poisoned) return fail(std::string(kListenRegistryPoisoned));
    auto* req = decisions::find_listen_request(registry().list, id);
    if (!req) return fail(std::string(kNoSuchListenRequest));
    if (auto refusal = decisions::check_listen_transition(req->state, to)) return fail(std::move(*refusal));
    req->state = to;
    apply(*req, update);
    copy = *req;
  }
  listen_notifier().notify_waiters();
  if (decisions::is_listen_end_state(to)) {
    auto payload = json::Value::object();
    payload.as_object()["id"] = copy.id;
    payload.as_object()["state"] = codec::to_json_value(copy.state);
    runtime::emit_event("listen-closed", std::move(payload));
  }
  return copy;
}

std::optional<ListenLook> look_up_listen_request(std::string_view id) {
  std::lock_guard guard(registry().mutex);
  if (registry().poisoned) return std::nullopt;
  const auto* req = decisions::find_listen_request(registry().list, id);
  if (!req) return std::nullopt;
  return ListenLook{*req, decisions::count_listen_requests_ahead(registry().list, *req)};
}

std::vector<ListenRequest> pending_listen_requests() {
  std::lock_guard guard(registry().mutex);
  if (registry().poisoned) return {};
  return decisions::open_listen_requests(registry().list);
}

void set_listen_file_path(std::string_view id, std::string path) {
  std::lock_guard guard(registry().mutex);
  if (registry().poisoned) return;
  if (auto* req = decisions::find_listen_request(registry().list, id)) req->file_path = std::move(path);
}

std::optional<std::string> done_transcript_from_note(const std::filesystem::path& path) {
  auto text = base::read_bounded(path, base::FileKind::note);
  if (!text) return std::nullopt;
  auto fm = models::extract_transcription_text(*text);
  if (!fm || fm->audio_status != models::AudioStatus::done) return std::nullopt;
  return fm->transcription;
}

namespace {
struct DeclinedSlot {
  std::shared_mutex mutex;
  std::optional<std::string> folder;
};
DeclinedSlot& declined_slot() {
  static DeclinedSlot s;
  return s;
}
}  // namespace

void record_declined_vault_folder(std::string folder) {
  std::unique_lock guard(declined_slot().mutex);
  declined_slot().folder = std::move(folder);
}

std::optional<std::string> read_declined_vault_folder() {
  std::shared_lock guard(declined_slot().mutex);
  return declined_slot().folder;
}

}  // namespace qm::services
