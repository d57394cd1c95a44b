// Fire-and-forget blocking work: a job that a handler starts and answers
// without waiting for (a download, say). It runs on the runtime's pool for
// blocking work; nothing tracks it and nothing stops it.
//
//   spawn_blocking([model] { if (auto p = download(model); !p) log::warn(...); });
//
// Rules: the job owns what it captures; an exception that escapes it is
// logged and dropped.
//
// The daemon's own threads and detached tasks are guarded the same way: an
// exception that escapes one is logged with what it was doing, that thread
// or task ends, and the daemon goes on serving.
//
//   start_guarded_thread("the sweep of leftovers", [root] { sweep(root); });
//   std::thread kept(guarded("the watch of cards", [this] { run(); }));
//   asio::co_spawn(executor, accept_loop(), LogFailure{"the person's channel"});
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace qm::runtime {

void spawn_blocking(std::function<void()> job);

// Runs `body`; an exception that escapes it is logged as "<what> failed: ...".
// For the tests, the thread whose `what` is QM_TEST_THROW_IN_THREAD throws
// at its start, as a fault in it would.
void run_guarded(std::string_view what, const std::function<void()>& body);

// `body` as a thread's entry, run by run_guarded.
template <class Body>
auto guarded(std::string what, Body body) {
  return [what = std::move(what), body = std::move(body)]() mutable { run_guarded(what, [&body] { body(); }); };
}

// A detached thread of the daemon's own, its body guarded.
template <class Body>
void start_guarded_thread(std::string what, Body body) {
  std::thread(guarded(std::move(what), std::move(body))).detach();
}

// Logs the failure that ended a detached task (none: nothing to say).
void log_task_failure(std::string_view what, std::exception_ptr failure);

// The completion of a detached co_spawn: what ended the task is logged.
struct LogFailure {
  std::string_view what;  // a literal: it outlives the task
  template <class... Values>
  void operator()(std::exception_ptr failure, Values&&...) const {
    log_task_failure(what, failure);
  }
};

}  // namespace qm::runtime
