#include "daemon-program/cli/listen_command.h"

#include <fmt/core.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "base/atomic_write.h"
#include "base/command_helpers.h"
#include "base/http_client.h"
#include "base/paths.h"
#include "base/text.h"
#include "daemon-program/cli/app_command.h"
#include "daemon-program/cli/daemon_finder.h"
#include "decisions/listen_rules.h"
#include "platform/child_process.h"
#include "platform/folders.h"
#include "platform/signals.h"

namespace qm::cli {

using models::ListenRequest;
using models::ListenState;

namespace {
// The id as a file-name part: the daemon's ids are letters and digits;
// anything else (a separator, "..") is replaced so the file stays in place.
std::string id_safe(std::string_view id) {
  std::string out;
  for (unsigned char c : id) out.push_back(std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(c) : '_');
  return out;
}
}  // namespace

std::string form_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*')
      out.push_back(static_cast<char>(c));
    else if (c == ' ')
      out.push_back('+');
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

Result<ListenRequest> wait_for_answer(const ListenHttp& http, const std::string& id, const ListenTimers& timers) {
  const std::string path = "/listen/" + id;
  auto start = timers.now();
  // Since when the daemon has not answered; `failing` tells whether it is now.
  bool failing = false;
  std::chrono::steady_clock::time_point failing_since{};
  for (;;) {
    const char* wait = timers.now() - start < timers.long_poll_after ? "10" : "50";
    auto body = http.get(path, std::string("wait=") + wait);
    if (!body) {
      if (!failing) failing_since = timers.now();
      failing = true;
      if (timers.now() - failing_since > timers.lost_after)
        return fail(fmt::format("it has not answered for two minutes ({})", body.error().display()));
      timers.sleep(timers.retry);
      continue;
    }
    auto reply = codec::read_from_text<models::listen::Reply>(*body);
    if (!reply) return fail(fmt::format("an unreadable reply ({})", reply.error().display()));
    failing = false;
    if (reply->ahead != 0) start = timers.now();
    if (!reply->request)
      return fail(
          fmt::format("it no longer knows this request ({}); it may have restarted", reply->error.value_or("")));
    auto request = *reply->request;
    if (decisions::is_listen_end_state(request.state)) return request;
    if (request.state == ListenState::waiting && timers.now() - start > timers.waiting_limit) {
      auto cancel = http.post(path + "/cancel", "reason=" + form_encode(kPanelNotOpened));
      if (!cancel) return std::unexpected(std::move(cancel.error()));
      auto answer = codec::read_from_text<models::listen::Reply>(*cancel);
      if (!answer) return std::unexpected(std::move(answer.error()));
      auto ended = answer->request ? *answer->request : request;
      if (!decisions::is_listen_end_state(ended.state)) ended.state = ListenState::failed;
      return ended;
    }
  }
}

Result<ListenOutcome> listen_outcome(const ListenRequest& request, bool json, const std::filesystem::path& temp) {
  ListenOutcome out;
  out.exit_code = request.state == ListenState::done ? 0 : request.state == ListenState::cancelled ? 1 : 2;
  if (json) {
    out.out = codec::to_json_text(request, json::Layout::pretty) + "\n";
    return out;
  }
  std::string text = decisions::format_listen_outcome(request);
  // Count characters, not bytes: cut only between UTF-8 sequences.
  std::size_t chars = 0, cut = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == kListenPrintLimit) {
      cut = i;
      break;
    }
    ++chars;
  }
  if (cut < text.size()) {
    auto file = temp / ("listen-" + id_safe(request.id) + ".txt");
    if (auto w = base::write_file_atomically(file, text); !w) return std::unexpected(std::move(w.error()));
    text = text.substr(0, cut) +
           fmt::format("\n\n[The answer is longer than this. Read all of it from {}]", file.string());
  }
  out.out = text + "\n";
  return out;
}

namespace {

// Writes the command's line and ends the process with `code`. The waiting
// thread may still be inside a request, so nothing is torn down.
[[noreturn]] void finish(std::string_view out, int code) {
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// One shutdown signal, or the end of the wait: whichever comes first.
struct Race {
  // Where the command is: an interrupt ends it at once while it has asked
  // for nothing, and cancels the request once there is one.
  enum class Stage { starting, asking, asked };
  std::mutex mutex;
  std::condition_variable changed;
  Stage stage = Stage::starting;
  bool interrupted = false;
  std::optional<Result<ListenRequest>> answer;
};

// How long an interrupt waits for a request on its way, to cancel it,
// before the command ends without.
constexpr auto kAskingOnInterrupt = std::chrono::seconds(5);

// The listen routes over one HTTP client; every answer's body is read
// whatever its status.
ListenHttp http_over(std::shared_ptr<base::HttpClient> client, std::string base) {
  auto exchange = [client, base](const char* method, const std::string& path,
                                 const std::string& query) -> Result<std::string> {
    base::HttpRequest request;
    request.method = method;
    request.url = base + path + (query.empty() ? "" : "?" + query);
    auto reply = client->send(request);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return reply->text();
  };
  return {.post = [exchange](const std::string& p, const std::string& q) { return exchange("POST", p, q); },
          .get = [exchange](const std::string& p, const std::string& q) { return exchange("GET", p, q); }};
}

Result<void> ask_and_wait(const Listen& options);

}  // namespace

// Whatever keeps the command from asking or from bringing back the answer
// ends it with status 2, the status its help promises to the agents that
// call it; the reason goes to standard error as every command's error does.
Result<void> run_listen_command(const Listen& options) {
  Result<void> done = ask_and_wait(options);
  if (!done) {
    const std::string line = "Error: " + done.error().display() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    finish("", 2);
  }
  return done;
}

namespace {

Result<void> ask_and_wait(const Listen& options) {
  // Ctrl+C (and the other shutdown signals, blocked in every thread) is
  // taken by this thread: before the request is asked for it simply ends the
  // program, afterwards it cancels the request. The daemon may have made the
  // request before its answer arrives, so one on its way is waited for (a
  // few seconds) and cancelled too: it must not wait for a session that has
  // gone.
  auto race = std::make_shared<Race>();
  std::thread([race] {
    auto cause = platform::wait_for_shutdown(nullptr);
    if (!cause) return;
    std::unique_lock lock(race->mutex);
    race->interrupted = true;
    race->changed.notify_all();
    if (race->stage == Race::Stage::asking)
      race->changed.wait_for(lock, kAskingOnInterrupt, [&] { return race->stage != Race::Stage::asking; });
    if (race->stage != Race::Stage::asked) {
      std::fflush(stdout);
      std::_Exit(130);
    }
  }).detach();

  auto app = start_app_and_wait(std::chrono::seconds(120));
  if (!app) return std::unexpected(std::move(app.error()));
  if (!app->running || !app->port) {
    finish(fmt::format("{} is not ready, so nothing was recorded. Open it, finish its first run if it asks, and try "
                       "again.\n",
                       app->app),
           2);
  }
  base::HttpClientOptions client_options;
  client_options.timeout = std::chrono::seconds(75);
  auto client = std::make_shared<base::HttpClient>(client_options);
  const std::string base = fmt::format("http://127.0.0.1:{}", *app->port);

  models::listen::CreateBody body;
  body.keep = !options.no_keep;
  body.language = options.language;
  body.max_minutes = options.max_minutes;
  body.prompt = options.prompt;
  body.session = base::agent_project_dir(base::env_text("CLAUDE_PROJECT_DIR"));
  {
    std::lock_guard lock(race->mutex);
    race->stage = Race::Stage::asking;
  }
  auto reply = [&]() -> Result<models::listen::Reply> {
    auto sent =
        client->send(base::HttpRequest::json("POST", base + "/listen", json::to_text(codec::to_json_value(body))));
    if (!sent) return std::unexpected(std::move(sent.error()));
    auto text = sent->text();
    if (!text) return std::unexpected(std::move(text.error()));
    return codec::read_from_text<models::listen::Reply>(*text);
  }();
  const bool asked = reply && reply->ok && reply->request;
  {
    std::lock_guard lock(race->mutex);
    // Interrupted with no request made: ends as an interrupt before it.
    if (!asked && race->interrupted) {
      std::fflush(stdout);
      std::_Exit(130);
    }
    race->stage = asked ? Race::Stage::asked : Race::Stage::starting;
    race->changed.notify_all();
  }
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (!asked) finish(fmt::format("Could not ask {} to listen: {}\n", app->app, reply->error.value_or("")), 2);

  const std::string id = reply->request->id;
  const ListenHttp http = http_over(client, base);
  std::thread([race, http, id] {
    ListenTimers timers;
    timers.sleep = [](std::chrono::steady_clock::duration d) { std::this_thread::sleep_for(d); };
    auto answer = wait_for_answer(http, id, timers);
    std::lock_guard lock(race->mutex);
    race->answer = std::move(answer);
    race->changed.notify_all();
  }).detach();

  Result<ListenRequest> answer = fail("");
  {
    std::unique_lock lock(race->mutex);
    race->changed.wait(lock, [&] { return race->interrupted || race->answer.has_value(); });
    if (race->interrupted) {
      lock.unlock();
      (void)http.post("/listen/" + id + "/cancel", "reason=" + form_encode("the session stopped waiting"));
      finish("Cancelled: the session stopped waiting, so nothing was recorded.\n", 1);
    }
    answer = std::move(*race->answer);
  }
  if (!answer) finish(fmt::format("Lost {} while waiting for the answer: {}\n", app->app, answer.error().display()), 2);
  // The long-answer file holds what the person said: it goes to the user's
  // private temporary folder, not the shared one.
  auto temp = platform::user_temp_folder();
  if (!temp) return std::unexpected(std::move(temp.error()));
  auto outcome = listen_outcome(*answer, options.json, *temp);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  finish(outcome->out, outcome->exit_code);
}

}  // namespace

}  // namespace qm::cli
