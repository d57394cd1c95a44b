#include "desktop-app/setup/setup_checks.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "decisions/language.h"
#include "decisions/setup_gates.h"
#include "desktop-app/daemon_link/daemon_calls.h"

namespace qm::desktop {

namespace {

// What a worker hands back: nothing yet, or its result (itself maybe none).
struct WorkerResult {
  std::mutex lock;
  std::condition_variable ready;
  bool done = false;
  std::optional<models::CheckResult> value;
};

// The workers of posts still running, the given-up ones among them. A
// program that ends while one runs would tear down under it what it uses
// (the HTTP library, the log): the end waits for them, but no longer than
// the last one's own deadline, by which its exchange has ended too. Never
// destroyed, since a worker may finish after the end has begun.
class RunningWorkers {
 public:
  void started(std::chrono::steady_clock::time_point deadline) {
    std::lock_guard hold(lock_);
    ++running_;
    latest_ = std::max(latest_, deadline);
  }
  void ended() {
    std::lock_guard hold(lock_);
    --running_;
    none_.notify_all();
  }
  // True once none runs; false when the last deadline passed first.
  bool wait_for_all() {
    std::unique_lock hold(lock_);
    return none_.wait_until(hold, latest_ + kGrace, [&] { return running_ == 0; });
  }

 private:
  // For the worker to hand back and end after its exchange has ended.
  static constexpr std::chrono::seconds kGrace{2};
  std::mutex lock_;
  std::condition_variable none_;
  std::size_t running_ = 0;
  std::chrono::steady_clock::time_point latest_{};
};

RunningWorkers& running_workers() {
  static RunningWorkers* workers = new RunningWorkers;
  return *workers;
}

void wait_for_workers_at_exit() {
  if (running_workers().wait_for_all()) return;
  // A worker past its own deadline: end here rather than free what it uses.
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

CheckVerdictReply check_failure(std::string message) { return CheckVerdictReply{.message = std::move(message)}; }

json::Value text_or_null(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

// A text the check's record carries among the keys it keeps as they came.
json::Value kept_text(const models::CheckResult& check, std::string_view key) {
  const auto found = check.params.find(key);
  return found != check.params.end() && found->second.is_string() ? found->second : json::Value();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> json_text_pairs(const json::Value& object) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!object.is_object()) return out;
  for (const auto& member : object.as_object()) {
    const json::Value& v = member.second;
    out.emplace_back(std::string(std::string_view(member.first)),
                     v.is_string() ? std::string(v.as_string().view()) : json::to_text(v));
  }
  return out;
}

std::string keyed_text(std::string_view name, const json::Value& given, const decisions::TextLocale& locale) {
  std::vector<decisions::Placeholder> args;
  std::optional<std::int64_t> count;
  if (given.is_object()) {
    for (auto& [key, value] : json_text_pairs(given)) {
      if (key == "count") {
        const json::Value* n = given.find("count");
        if (n->kind() == json::Kind::u64 || n->kind() == json::Kind::i64) {
          count = n->kind() == json::Kind::i64 ? n->as_i64() : static_cast<std::int64_t>(n->as_u64());
          continue;  // the plural lookup fills {count} itself
        }
      }
      args.emplace_back(std::move(key), std::move(value));
    }
  }
  if (count) return decisions::plural_category("shell", name, *count, args, locale);
  return decisions::ui_word("shell", name, args, locale);
}

std::optional<std::string> keyed_message(const json::Value& reply, std::string_view member,
                                         const decisions::TextLocale& locale) {
  if (!reply.is_object()) return std::nullopt;
  const json::Value* key = reply.find(member);
  if (!key || !key->is_string()) return std::nullopt;
  const json::Value* args = reply.find("args");
  return keyed_text(key->as_string().view(), args ? *args : json::Value(), locale);
}

std::optional<models::CheckResult> post_with_deadline(std::uint16_t port, const CheckRoute& route,
                                                      const models::CheckLocaleBody& body,
                                                      std::chrono::milliseconds limit, const DeadlineTimes& times) {
  auto heard = std::chrono::steady_clock::now();
  // The first look is made here, before the worker starts: it loads the
  // HTTP library on this thread, so that the wait for the workers at the
  // program's end, registered after it, runs before the library's own
  // teardown.
  if (daemon_get_within(port, times.probe_route, times.probe)) heard = std::chrono::steady_clock::now();
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(wait_for_workers_at_exit); });

  auto result = std::make_shared<WorkerResult>();
  running_workers().started(std::chrono::steady_clock::now() + limit);
  std::thread([result, port, route, body, limit] {
    // A check that failed is the record too (`ok` false): read whole.
    std::optional<models::CheckResult> value;
    if (auto text = daemon_post_for_text(route, body, port, limit)) {
      if (auto read = codec::read_from_text<models::CheckResult>(*text)) value = std::move(*read);
    }
    {
      std::lock_guard lock(result->lock);
      result->value = std::move(value);
      result->done = true;
      result->ready.notify_all();
    }
    running_workers().ended();
  }).detach();  // a result nobody waits for any more is dropped with the last holder

  while (true) {
    {
      std::unique_lock lock(result->lock);
      if (result->ready.wait_for(lock, times.slice, [&] { return result->done; })) return std::move(result->value);
    }
    if (daemon_get_within(port, times.probe_route, times.probe)) heard = std::chrono::steady_clock::now();
    if (std::chrono::steady_clock::now() - heard >= times.allowance) return std::nullopt;
  }
}

bool daemon_health_ok(std::chrono::milliseconds limit) {
  const auto port = app_read_daemon_port(vault_root_dir());
  return port && daemon_get_within(*port, models::routes::kHealthView.path, limit).has_value();
}

std::optional<models::CheckResult> patient_daemon_post(const CheckRoute& route, std::chrono::seconds timeout,
                                                       const models::CheckLocaleBody& body, const PatientTimes& times) {
  const auto start = std::chrono::steady_clock::now();
  for (int attempt = 0;; ++attempt) {
    if (const auto port = app_read_daemon_port(vault_root_dir())) {
      if (auto reply = post_with_deadline(*port, route, body, timeout, times.attempt)) return reply;
    }
    auto wait = times.first_wait * (1LL << std::min(attempt, 20));
    if (wait > times.longest_wait) wait = times.longest_wait;
    if (std::chrono::steady_clock::now() - start + wait > times.budget) return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      if (daemon_health_ok(times.attempt.probe)) break;
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(times.nap, until - std::chrono::steady_clock::now()));
    }
  }
}

CheckVerdictReply verify_check_verdict(std::string_view kind, std::optional<std::uint16_t> port,
                                       const decisions::TextLocale& locale, const DeadlineTimes& times) {
  const CheckRoute* route = nullptr;
  std::chrono::seconds limit{0};
  if (kind == "engine") {
    route = &models::routes::kVerifyEngine, limit = std::chrono::seconds(120);
  } else if (kind == "browser") {
    route = &models::routes::kVerifyBrowser, limit = std::chrono::seconds(600);
  } else {
    return check_failure("no such check: " + std::string(kind));
  }
  const models::CheckLocaleBody body{
      .language = locale.language, .locale = locale.region ? locale.language + "-" + *locale.region : locale.language};

  auto no_answer = [&] {
    CheckVerdictReply out =
        check_failure(decisions::ui_word("shell", "verify_check_failed_" + std::string(kind), {}, locale));
    out.reached_daemon = false;
    return out;
  };
  if (!port) return no_answer();
  std::optional<models::CheckResult> answer = post_with_deadline(*port, *route, body, limit, times);
  // The daemon may still be installing what the browser check needs: ask
  // again until it has a verdict.
  while (answer && answer->key == "verify_browser_installing") {
    answer = post_with_deadline(*port, *route, body, limit, times);
  }
  if (!answer) return no_answer();
  // The text's placeholders are the keys the check adds after its own.
  return CheckVerdictReply{
      .account_email = kept_text(*answer, "account_email"),
      .account_plan = kept_text(*answer, "account_plan"),
      .key = text_or_null(answer->key),
      .message = answer->key ? keyed_text(*answer->key, json::Value(answer->params), locale) : answer->message,
      .ok = answer->ok,
      .skipped = answer->skipped,
      .text = text_or_null(answer->text)};
}

ReportLineReply first_run_report_line(std::string_view phase, const decisions::TextLocale& locale) {
  decisions::ReportKind kind = decisions::ReportKind::question;
  if (phase == "setup") kind = decisions::ReportKind::setup;
  if (phase == "readBack") kind = decisions::ReportKind::read_back;
  if (phase == "working") kind = decisions::ReportKind::working;
  const decisions::ReportLead lead = decisions::report_lead_texts(kind, locale);
  return ReportLineReply{.context = decisions::report_context_texts(kind, std::nullopt, locale),
                         .lead = lead.lead,
                         .link = lead.link,
                         .trailer = lead.tail};
}

}  // namespace qm::desktop
