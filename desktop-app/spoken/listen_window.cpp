#include "desktop-app/spoken/listen_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "codec/json_reader.h"
#include "base/log_rate.h"
#include "base/text.h"
#include "decisions/counted_word.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/setup/first_work.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "desktop-app/shell/shell.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

const json::Value* member_of(const json::Value& v, std::string_view key) {
  return v.is_object() ? v.find(key) : nullptr;
}

json::Value copy_or_null(const json::Value& v, std::string_view key) {
  const json::Value* m = member_of(v, key);
  return m != nullptr ? *m : json::Value();
}

// The shown request's id when it is a text with a character.
std::optional<std::string> shown_id() {
  auto held = listen_state().lock();
  if (held.damaged() || !held->current) return std::nullopt;
  const json::Value* id = member_of(*held->current, "id");
  if (id == nullptr || !id->is_string() || id->as_string().view().empty()) return std::nullopt;
  return std::string(id->as_string().view());
}

qm::Result<json::Value> parsed(TextResult text) {
  if (!text) return qm::fail(text.error());
  auto value = json::parse(*text);
  if (!value) return qm::fail(value.error().display());
  return std::move(*value);
}

}  // namespace

// Process-wide because the progress relay, the shells' event feed, queues
// requests into it from its own thread, outside any command.
GuardedState<ListenQueue>& listen_state() {
  static GuardedState<ListenQueue> state;
  return state;
}

namespace {

// The shells whose listen window shows now. Every set of operations made
// for a shell shares this, whoever made it (a command, the relay, a close):
// the process's, as the queue is, since the relay and the window's close
// reach it outside any command. Never freed, as the relay's thread runs to
// the end.
struct ShowingWindows {
  std::mutex lock;
  std::set<const Shell*> shells;
  void set(const Shell* s, bool on) {
    std::lock_guard held(lock);
    if (on) {
      shells.insert(s);
    } else {
      shells.erase(s);
    }
  }
  bool has(const Shell* s) {
    std::lock_guard held(lock);
    return shells.contains(s);
  }
};
ShowingWindows& showing_windows() {
  static auto* showing = new ShowingWindows();
  return *showing;
}

}  // namespace

ListenWindowOps shell_listen_ops(Shell& shell) {
  Shell* s = &shell;
  ListenWindowOps ops;
  // The shell brings a window of the label up again rather than building a
  // second one: "exists" means the window is showing, and closing it hides
  // it, so a finished request's window goes before the next one comes up.
  ops.exists = [s] { return showing_windows().has(s); };
  ops.close = [s] {
    showing_windows().set(s, false);
    s->release_hot_key(kDoneKey);
    s->hide_window("listen");
  };
  ops.build = [s] {
    if (!s->create_window("listen", "listen.html", 400, 340)) return false;
    // Its title in the person's language, not the main window's name.
    s->set_window_title("listen", ui_text("shell", "listen_title", load_ui_words(std::nullopt)));
    s->show_window("listen");
    // Out of the way of the person's work, at the top right.
    s->place_window_top_right("listen", kListenMargin);
    showing_windows().set(s, true);
    // Ctrl+Alt+Enter finishes the recording from any application while the
    // window is up; where the window system has no global keys it does
    // nothing and the window's own Done stays.
    s->hold_hot_key(kDoneKey, [s] { s->emit("listen:done-key", "null", std::string("listen")); });
    return true;
  };
  ops.post = [s](std::function<void()> job) { s->post(std::move(job)); };
  return ops;
}

std::string listen_folder_of(const json::Value& session) {
  if (!session.is_string()) return {};
  std::string piece = path_last_piece(session.as_string().view());
  // A path of separators alone has no folder name.
  if (piece.find_first_not_of("\\/") == std::string::npos) return {};
  return piece;
}

qm::Result<std::optional<ListenCurrentReply>> listen_current_reply() {
  std::optional<json::Value> current;
  std::size_t waiting = 0;
  {
    auto held = listen_state().lock();
    if (held.damaged()) return qm::fail(std::string("queue poisoned"));
    current = held->current;
    waiting = held->waiting.size();
  }
  if (!current) return std::nullopt;
  const json::Value* session = member_of(*current, "session");
  return ListenCurrentReply{.folder = session != nullptr ? listen_folder_of(*session) : std::string(),
                            .id = copy_or_null(*current, "id"),
                            .max_secs = copy_or_null(*current, "max_secs"),
                            .prompt = copy_or_null(*current, "prompt"),
                            .waiting = waiting};
}

ListenWordsReply listen_words_reply(std::uint64_t waiting, const std::optional<std::string>& folder,
                                    const std::optional<std::string>& locale) {
  const decisions::TextLocale words = load_ui_words(locale);
  auto text = [&](std::string_view key, const std::vector<decisions::Placeholder>& pairs = {}) {
    return ui_text("shell", key, words, pairs);
  };
  ListenWordsReply out{.cancel = text("listen_cancel"),
                       .default_prompt = text("listen_default_prompt"),
                       .done = text("listen_done"),
                       // The placeholder goes to the page as it stands: the page
                       // puts the microphone's own failure there.
                       .mic_failed = text("listen_mic_failed", {{"error", "{error}"}}),
                       .privacy = text("listen_privacy"),
                       .send_failed = text("listen_send_failed"),
                       .sending = text("listen_sending"),
                       .shortcut = text("listen_shortcut", {{"keys", "Ctrl+Alt+Enter"}}),
                       .title = text("listen_title")};
  if (folder && !folder->empty()) out.from = text("listen_from", {{"folder", *folder}});
  if (waiting > 0) {
    auto counted =
        decisions::counted_ui_word("shell", "listen_more_waiting", {{"count", std::to_string(waiting)}}, words);
    if (counted) out.more_waiting = *counted;
  }
  return out;
}

std::string listen_route(const models::BytesRoute& step, std::string_view id) {
  return filled_route_path(step.path, {{"id", id}});
}

std::string one_decimal_seconds(double seconds) {
  if (!std::isfinite(seconds)) seconds = 0;
  return fmt::format("{:.1f}", seconds);
}

qm::Result<json::Value> daemon_post_bytes(const models::BytesRoute& step, std::string_view id,
                                          const std::optional<std::pair<std::string, std::string>>& query) {
  auto port = app_read_daemon_port(vault_root_dir());
  if (!port) return qm::fail(std::string("no daemon port file"));
  std::string route = listen_route(step, id);
  if (query) route += fmt::format("?{}={}", percent_encode(query->first), percent_encode(query->second));
  return parsed(daemon_post_body_within(*port, route, "application/octet-stream", {}, step.limit));
}

qm::Result<void> listen_started_body(std::string_view id) {
  auto reply = daemon_post_bytes(models::routes::kListenStarted, id, std::nullopt);
  if (!reply) return qm::fail(reply.error());
  return {};
}

qm::Result<void> listen_audio_body(const ListenWindowOps& ops, std::string_view id, const std::string& bytes,
                                   std::string_view mime, double duration) {
  if (bytes.empty()) return qm::fail(std::string("nothing was recorded"));
  auto ext = audio_extension_for_mime(mime);
  if (!ext) return qm::fail(unsupported_recording_message(mime));
  auto port = app_read_daemon_port(vault_root_dir());
  if (!port) return qm::fail(std::string("no daemon port file"));
  const auto& audio = models::routes::kListenAudio;
  const std::string route =
      fmt::format("{}?ext={}&duration={}", listen_route(audio, id), *ext, one_decimal_seconds(duration));
  auto reply = parsed(daemon_post_body_within(*port, route, "application/octet-stream", bytes, audio.limit));
  if (!reply) return qm::fail(reply.error());
  const json::Value* ok = member_of(*reply, "ok");
  if (ok != nullptr && ok->is_bool() && ok->as_bool()) {
    finish_listen(ops);
    return {};
  }
  const json::Value* error = member_of(*reply, "error");
  if (error != nullptr && error->is_string()) return qm::fail(std::string(error->as_string().view()));
  return qm::fail(std::string("the daemon refused it"));
}

std::string listen_cancel_reason(std::string_view why) {
  std::string reason(base::trim(why));
  while (!reason.empty() && reason.back() == '.') reason.pop_back();
  if (reason.empty()) return "the microphone did not start";
  const std::string_view first = std::string_view(reason).substr(0, reason.find(' '));
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const bool a_name = first == "I" || first == "Windows" || first == "Fennick" ||
                      std::any_of(first.begin() + 1, first.end(), upper);  // "NotFoundError"
  if (!a_name && upper(reason[0])) reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

namespace {

// Wakes a window's reading wait when its request ended another way. Never
// destroyed: a wait may still be under way as the process ends.
std::mutex& kept_wait_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::condition_variable& kept_wait_ended() {
  static auto* ended = new std::condition_variable;
  return *ended;
}
void wake_kept_waits() {
  { std::lock_guard held(kept_wait_lock()); }
  kept_wait_ended().notify_all();
}
bool still_kept(const std::string& id) {
  auto held = listen_state().lock();
  return !held.damaged() && held->kept == id;
}

// After the reading wait, ends the request kept up as `id` unless it ended
// already (Done, Cancel, the window closed): a window that cannot record
// says why for a moment, and never stays up for a request that is over.
void end_kept_after_reading(const ListenWindowOps& ops, std::string id) {
  std::thread([ops, id = std::move(id)] {
    {
      std::unique_lock wait(kept_wait_lock());
      if (kept_wait_ended().wait_for(wait, ops.reading_wait, [&] { return !still_kept(id); })) return;
    }
    {
      auto held = listen_state().lock();
      if (held.damaged() || held->kept != id) return;
      held->current.reset();
      held->kept.reset();
    }
    ops.post([ops] { show_next_listen_request(ops); });
  }).detach();
}

}  // namespace

qm::Result<void> listen_unable_body(const ListenWindowOps& ops, std::string_view id, std::string_view why) {
  bool kept = false;
  {
    auto held = listen_state().lock();
    const json::Value* shown = held.damaged() || !held->current ? nullptr : member_of(*held->current, "id");
    if (shown != nullptr && shown->is_string() && shown->as_string().view() == id) {
      held->kept = std::string(id);
      kept = true;
    }
  }
  auto reply = daemon_post_bytes(models::routes::kListenCancel, id,
                                 std::pair<std::string, std::string>{"reason", listen_cancel_reason(why)});
  if (kept) end_kept_after_reading(ops, std::string(id));
  if (!reply) return qm::fail(reply.error());
  return {};
}

qm::Result<void> listen_cancel_body(const ListenWindowOps& ops, std::string_view id) {
  auto reply = daemon_post_bytes(models::routes::kListenCancel, id,
                                 std::pair<std::string, std::string>{"reason", "the person cancelled"});
  finish_listen(ops);
  if (!reply) return qm::fail(reply.error());
  return {};
}

namespace {

// The request's id when it is a text with a character.
std::optional<std::string> listen_request_id_of(const json::Value& request) {
  const json::Value* id = member_of(request, "id");
  if (id == nullptr || !id->is_string() || id->as_string().view().empty()) return std::nullopt;
  return std::string(id->as_string().view());
}

bool has_listen_id(const json::Value& request, const std::string& id) {
  auto own = listen_request_id_of(request);
  return own && *own == id;
}

}  // namespace

void take_listen_request(const ListenWindowOps& ops, json::Value request) {
  bool none_shown = false;
  const auto id = listen_request_id_of(request);
  {
    auto held = listen_state().lock();
    if (held.damaged()) return;
    // The announcement and the list of open requests both bring a request:
    // each is shown once.
    if (id && ((held->current && has_listen_id(*held->current, *id)) ||
               std::any_of(held->waiting.begin(), held->waiting.end(),
                           [&](const json::Value& w) { return has_listen_id(w, *id); }))) {
      return;
    }
    held->waiting.push_back(std::move(request));
    none_shown = !held->current.has_value();
  }
  if (none_shown) ops.post([ops] { show_next_listen_request(ops); });
}

void drop_listen_request(const ListenWindowOps& ops, std::string_view id) {
  if (id.empty()) return;
  const std::string wanted(id);
  bool was_shown = false;
  {
    auto held = listen_state().lock();
    if (held.damaged()) return;
    std::erase_if(held->waiting, [&](const json::Value& w) { return has_listen_id(w, wanted); });
    was_shown = held->current && has_listen_id(*held->current, wanted) && held->kept != wanted;
  }
  if (was_shown) finish_listen(ops);
}

void finish_listen(const ListenWindowOps& ops) {
  {
    auto held = listen_state().lock();
    held->current.reset();
    held->kept.reset();
  }
  wake_kept_waits();
  ops.post([ops] { show_next_listen_request(ops); });
}

void show_next_listen_request(const ListenWindowOps& ops) {
  if (ops.exists()) ops.close();
  {
    auto held = listen_state().lock();
    if (held.damaged() || held->current || held->waiting.empty()) return;
    held->current = std::move(held->waiting.front());
    held->waiting.pop_front();
  }
  ops.post([ops] { open_listen_window(ops, 0); });
}

void open_listen_window(const ListenWindowOps& ops, std::uint32_t attempt) {
  if (ops.exists()) {
    ops.close();
    if (attempt < kListenOpenAttempts) {
      std::thread([ops, attempt] {
        std::this_thread::sleep_for(ops.retry_wait);
        ops.post([ops, attempt] { open_listen_window(ops, attempt + 1); });
      }).detach();
      return;
    }
  }
  if (!ops.build()) {
    const std::string message = "listen window failed: the window could not be built";
    if (base::should_log_again("listen", message)) append_app_log("window", message);
  }
}

void cancel_listen_on_close(const ListenWindowOps& ops) {
  std::thread([ops] {
    if (auto id = shown_id()) {
      (void)daemon_post_bytes(models::routes::kListenCancel, *id,
                              std::pair<std::string, std::string>{"reason", "the person closed the panel"});
    }
    finish_listen(ops);
  }).detach();
}

}  // namespace qm::desktop
