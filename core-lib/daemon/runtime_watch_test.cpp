#include "core-lib/daemon/runtime_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <future>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "core-lib/runtime/async.h"
#include "base/testing/log_capture.h"

namespace qm::daemon {
namespace {

using namespace std::chrono_literals;
namespace asio = runtime::asio;

bool eventually(const std::function<bool()>& ready) {
  for (int i = 0; i < 2000 && !ready(); ++i) std::this_thread::sleep_for(5ms);
  return ready();
}

const RuntimeWatchTimings kFast{10ms, 40ms, 150ms, 500ms};

TEST(RuntimeWatch, ReportsAStalledRuntimeOnceAndItsRecovery) {
  testing::LogCapture log(log::Level::warn);
  runtime::Runtime rt(1);
  asio::co_spawn(rt.executor(), run_runtime_heartbeat(5ms), asio::detached);
  const auto slow = begin_request_tracking("GET /slow");
  std::jthread watch([](std::stop_token stop) { run_watch_loop(kFast, stop); });
  std::this_thread::sleep_for(50ms);
  // Stall the runtime's only thread on purpose.
  std::promise<void> release;
  asio::post(rt.executor(), [f = release.get_future().share()] { f.wait(); });
  ASSERT_TRUE(eventually([&] { return log.count("has run no task") == 1; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(log.count("has run no task"), 1);  // silent while the stall lasts
  release.set_value();
  ASSERT_TRUE(eventually([&] { return log.count("runtime watch: the runtime is answering again after about") == 1; }));
  const auto lines = log.at(log::Level::warn);
  EXPECT_TRUE(lines[0].starts_with("runtime watch: the async runtime has run no task for ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("s — requests in flight: []")) << lines[0];  // GET /slow is not yet 2 s old
  end_request_tracking(slow);
}

TEST(RuntimeWatch, TwoFailedProbesWarnOnceAndASuccessSaysItAnswersAgain) {
  testing::LogCapture log(log::Level::warn);
  runtime::Runtime rt(1);
  asio::co_spawn(rt.executor(), run_runtime_heartbeat(5ms), asio::detached);
  std::atomic<bool> healthy{false};
  asio::ip::tcp::acceptor acceptor(rt.io(), {asio::ip::make_address_v4("127.0.0.1"), 0});
  const std::uint16_t port = acceptor.local_endpoint().port();
  std::jthread server([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      boost::system::error_code ec;
      asio::ip::tcp::socket s = acceptor.accept(ec);
      if (ec) return;
      const std::string reply = healthy ? "HTTP/1.1 200 OK\r\n\r\n" : "HTTP/1.1 503 Service Unavailable\r\n\r\n";
      asio::write(s, asio::buffer(reply), ec);
    }
  });
  set_runtime_watch_port(port);
  {
    // Probes only: a loaded machine may hold the heartbeat's thread back for
    // a moment, and a stall seen then would pause the probes and log a line of
    // its own; a probe's answer may take a while to come, too.
    const RuntimeWatchTimings probes{10ms, 40ms, 1h, 30s};
    std::jthread watch([&probes](std::stop_token stop) { run_watch_loop(probes, stop); });
    ASSERT_TRUE(eventually([&] { return log.count("did not answer twice") == 1; }));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(log.count("did not answer twice"), 1);  // later failures log nothing
    healthy = true;
    ASSERT_TRUE(eventually([&] { return log.count("/status answers again after about") == 1; }));
  }
  set_runtime_watch_port(0);
  // Threads other tests left behind may log warnings of their own meanwhile.
  const std::string prefix = "runtime watch: /status on port " + std::to_string(port) +
                             " did not answer twice (answered HTTP/1.1 503) while the runtime heartbeat is ";
  const auto lines = log.at(log::Level::warn);
  const auto ours = std::ranges::find_if(lines, [&](const std::string& l) { return l.starts_with(prefix); });
  ASSERT_NE(ours, lines.end()) << ::testing::PrintToString(lines);
  EXPECT_TRUE(ours->ends_with("s old: requests in flight: []")) << *ours;
  server.request_stop();
  ::shutdown(acceptor.native_handle(), SHUT_RDWR);  // wakes the blocking accept
}

TEST(InFlightRequests, ListsOldEnoughRequestsLongestFirst) {
  const auto a = begin_request_tracking("GET /a");
  std::this_thread::sleep_for(30ms);
  const auto b = begin_request_tracking("POST /b");
  auto all = in_flight_requests(0);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0].starts_with("GET /a ")) << all[0];
  EXPECT_TRUE(all[1].starts_with("POST /b ")) << all[1];
  EXPECT_TRUE(in_flight_requests(1000).empty());
  end_request_tracking(a);
  end_request_tracking(b);
  EXPECT_TRUE(in_flight_requests(0).empty());
}

// Requests begun and ended on many threads at once, more on one thread than
// its own slots hold, one ended on another thread than began it, while the
// list is read over and over: every request is listed while in flight and
// none after.
TEST(InFlightRequests, StayListedAcrossThreadsWhileTheyAreRead) {
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) (void)in_flight_requests(0);
  });
  std::vector<std::thread> servers;
  for (int t = 0; t < 4; ++t) {
    servers.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        const auto id = begin_request_tracking("GET /t" + std::to_string(t));
        end_request_tracking(id);
      }
    });
  }
  // Far more than a thread's own slots, all in flight on this thread.
  std::vector<std::uint64_t> held;
  for (int i = 0; i < 300; ++i) held.push_back(begin_request_tracking("GET /held/" + std::to_string(i)));
  const auto elsewhere = begin_request_tracking("POST /ended-elsewhere");
  for (auto& s : servers) s.join();
  auto listed = in_flight_requests(0);
  EXPECT_EQ(listed.size(), held.size() + 1);
  for (int i : {0, 150, 299}) {
    const std::string name = "GET /held/" + std::to_string(i) + " ";
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const std::string& l) { return l.starts_with(name); }))
        << name;
  }
  std::thread([elsewhere] { end_request_tracking(elsewhere); }).join();
  for (auto id : held) end_request_tracking(id);
  done = true;
  reader.join();
  EXPECT_TRUE(in_flight_requests(0).empty());
}

}  // namespace
}  // namespace qm::daemon
