// The runtime watch: a plain thread outside the async runtime that notices
// when the runtime stops running tasks (a blocked worker thread, a deadlock)
// and logs it with the HTTP requests in flight at the time. A heartbeat task
// on the runtime stores the time every 500 ms; the thread "runtime-watch"
// checks its age every second and probes the daemon's own GET /status every
// 10 seconds. It only observes and logs.
//
//   start_runtime_watch(executor);         // from the HTTP server's start, once
//   set_runtime_watch_port(bound_port);    // once the listener is bound
//   auto id = begin_request_tracking("GET /status");  ... end_request_tracking(id);
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace qm::daemon {

struct RuntimeWatchTimings {
  std::chrono::milliseconds check_every{1000};
  std::chrono::milliseconds probe_every{10000};
  std::chrono::milliseconds stall_after{8000};
  std::chrono::milliseconds probe_timeout{5000};
};

// The first call starts the heartbeat task on `executor` and the watch
// thread; later calls do nothing.
void start_runtime_watch(const boost::asio::any_io_executor& executor);

// The port the watch probes (0: no probe).
void set_runtime_watch_port(std::uint16_t port);

// The in-flight registry of HTTP requests: a name such as "GET /status".
std::uint64_t begin_request_tracking(std::string name);
void end_request_tracking(std::uint64_t id);
// Requests in flight for at least `min_age_secs`, longest first, each as
// "<name> <seconds with one decimal>s".
std::vector<std::string> in_flight_requests(double min_age_secs);

// Stores the heartbeat every `every`, the first at once, forever.
boost::asio::awaitable<void> run_runtime_heartbeat(std::chrono::milliseconds every = std::chrono::milliseconds(500));

// The watch thread's loop; returns when `stop` is triggered.
void run_watch_loop(const RuntimeWatchTimings& timings, std::stop_token stop);

// Milliseconds since the process-wide monotonic anchor.
std::uint64_t watch_clock_ms();

}  // namespace qm::daemon
