#include "desktop-app/setup/setup_checks.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/http/server.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/paths.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/testing/reply_corpus.h"

#include <fstream>

namespace qm::desktop {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A daemon whose check routes answer the replies a test queues, one per
// request, and whose /status answers while `alive`.
class CheckDaemon {
 public:
  explicit CheckDaemon(std::vector<std::string> replies, std::chrono::milliseconds delay = 0ms)
      : replies_(std::move(replies)), delay_(delay) {
    http::Router router;
    for (std::string route : {"/verify/engine", "/verify/browser"}) {
      EXPECT_TRUE(router.add(http::Method::post, route,
                             {[this](http::Request& q) {
                                // While a check runs, the daemon answers nothing else,
                                // on however many threads its server serves.
                                std::lock_guard busy(busy_);
                                bodies_.push_back(q.body);
                                std::this_thread::sleep_for(delay_);
                                const std::size_t i = std::min(asked_++, replies_.size() - 1);
                                return http::Reply::json(replies_[i]);
                              },
                              http::BodyUse::json}));
    }
    for (std::string route : {"/status", "/health"}) {
      EXPECT_TRUE(router.add(http::Method::get, route, {[this](http::Request&) {
                               std::lock_guard busy(busy_);
                               return http::Reply::json("{}");
                             }}));
    }
    auto server = http::Server::start(io_, std::move(router), 0, {});
    EXPECT_TRUE(server);
    server_ = std::move(*server);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~CheckDaemon() {
    server_->stop();
    work_.reset();
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return server_->port(); }
  std::size_t asked() const { return asked_; }
  std::vector<std::string> bodies_;

 private:
  std::vector<std::string> replies_;
  std::chrono::milliseconds delay_;
  std::mutex busy_;
  std::atomic<std::size_t> asked_{0};
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{io_.get_executor()};
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
};

const DeadlineTimes kQuick{20ms, 300ms, 100ms};

template <class... A>
json::Value verdict_json(A&&... a) {
  return codec::to_json_value(verify_check_verdict(std::forward<A>(a)...));
}
template <class... A>
json::Value report_line_json(A&&... a) {
  return codec::to_json_value(first_run_report_line(std::forward<A>(a)...));
}
constexpr const char* kPassed = R"({"ok":true,"skipped":false,"message":"works","latency_ms":5})";

std::string verdict_text(const json::Value& v) { return json::to_text(v); }

TEST(SetupChecks, VerdictsOfTheDaemonsReplies) {
  const auto en = decisions::locale_chain("pt-BR");
  EXPECT_EQ(verdict_text(verdict_json("Engine", 1, en, kQuick)),
            R"({"message":"no such check: Engine","ok":false,"skipped":false})");
  const json::Value none = verdict_json("engine", std::nullopt, decisions::locale_chain("en"), kQuick);
  EXPECT_FALSE(none.find("reached_daemon")->as_bool());
  EXPECT_EQ(none.find("message")->as_string().view(), "The engine check failed.");

  // The check's placeholders and the account come after its own keys.
  CheckDaemon daemon({R"({"ok":false,"skipped":false,"message":"timed out","latency_ms":120000,)"
                      R"("key":"verify_engine_timeout","minutes":"2","seconds":"120","account_email":"a@b.c"})"});
  const json::Value timed_out = verdict_json("engine", daemon.port(), decisions::locale_chain("en"), kQuick);
  EXPECT_EQ(timed_out.find("message")->as_string().view(), "The engine didn't answer within 120 seconds.");
  EXPECT_EQ(timed_out.find("account_email")->as_string().view(), "a@b.c");
  EXPECT_TRUE(timed_out.find("text")->is_null());
  ASSERT_EQ(daemon.bodies_.size(), 1u);
  EXPECT_EQ(daemon.bodies_[0], R"({"language":"en","locale":"en"})");
}

// The check verdicts' bytes over their branches, against the captured corpus.
TEST(SetupChecks, VerdictRepliesAreTheCapturedBytes) {
  fakes::ReplyCorpus corpus;
  const auto en = decisions::locale_chain("en");
  auto verdict = [&](std::string call, const json::Value& reply) { corpus.add(call, qm::Result<json::Value>(reply)); };
  verdict("an unknown check", verdict_json("Engine", 1, en, kQuick));
  verdict("no daemon", verdict_json("engine", std::nullopt, en, kQuick));
  verdict("a daemon that does not answer", verdict_json("browser", 1, en, kQuick));
  for (const char* reply :
       {kPassed,
        R"({"ok":false,"skipped":false,"message":"timed out","latency_ms":120000,)"
        R"("key":"verify_engine_timeout","minutes":"2","seconds":"120","account_email":"a@b.c","account_plan":"pro"})",
        R"({"ok":false,"skipped":true,"message":"not here","text":"skipped text","latency_ms":1})"}) {
    CheckDaemon daemon({reply});
    verdict(std::string("the daemon answers ") + reply, verdict_json("engine", daemon.port(), en, kQuick));
  }
  for (const char* phase : {"", "setup", "checks", "answer", "nonsense"})
    verdict(std::string("report line ") + phase, report_line_json(phase, en));
  verdict("report line, German", report_line_json("setup", decisions::locale_chain("de")));
  corpus.expect_captured("setup_checks");
}

TEST(SetupChecks, TheBrowserCheckIsAskedAgainWhileItsToolsInstall) {
  CheckDaemon daemon(
      {R"({"ok":false,"skipped":false,"message":"installing","latency_ms":3,"key":"verify_browser_installing"})",
       R"({"ok":true,"skipped":false,"message":"driven","latency_ms":9})"});
  const json::Value verdict = verdict_json("browser", daemon.port(), decisions::locale_chain("pt-BR"), kQuick);
  EXPECT_EQ(daemon.asked(), 2u);
  EXPECT_TRUE(verdict.find("ok")->as_bool());
  EXPECT_EQ(verdict.find("message")->as_string().view(), "driven");
  EXPECT_EQ(daemon.bodies_[0], R"({"language":"pt","locale":"pt-BR"})");
}

TEST(SetupChecks, ASilentDaemonIsGivenUpAfterTheAllowance) {
  // The check holds the daemon busy, so /status goes unanswered too.
  // The post's own limit stays short: its worker outlives the give-up.
  // The daemon stays silent far longer than the allowance, so that a loaded
  // machine (the sanitizer suite on every core) cannot make the two meet.
  CheckDaemon daemon({kPassed}, 3000ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(post_with_deadline(daemon.port(), models::routes::kVerifyEngine, {}, 6s, kQuick));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
}

// A program that ends while the worker of a given-up post still runs. The
// daemon is a bare listening socket: it takes every connection and answers
// none (its /status neither) until the test answers the post.
class SilentSocket {
 public:
  SilentSocket() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&at), size), 0);
    EXPECT_EQ(::listen(fd_, 64), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size), 0);
    port_ = ntohs(at.sin_port);
  }
  ~SilentSocket() {
    for (int c : taken_) ::close(c);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  // The connection whose request is the check's POST, once it has come.
  int post(std::chrono::steady_clock::time_point until) {
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      taken_.push_back(c);
      char head[5] = {};
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 10000) == 1 && ::recv(c, head, 4, MSG_PEEK) == 4 && std::string_view(head) == "POST") return c;
    }
    return -1;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> taken_;
};

#if defined(__SANITIZE_ADDRESS__)
// A program that ends under a running worker leaves the worker what it uses,
// by design: the sanitizer's leak check at the child's end would count that.
std::atomic<bool> leaks_left_to_the_worker{false};
}  // namespace
extern "C" int __lsan_is_turned_off() { return leaks_left_to_the_worker.load() ? 1 : 0; }
namespace {
#endif

constexpr const char* kChildPort = "QM_SETUP_CHECK_CHILD_PORT";
constexpr const char* kChildLimit = "QM_SETUP_CHECK_CHILD_LIMIT_MS";
constexpr const char* kChildSays = "QM_SETUP_CHECK_CHILD_SAYS_FD";

// Starts a program that posts a check with `limit`, gives it up, says so on
// a pipe and ends; its pid and the pipe's reading end. The program is this
// test program started afresh, running only the child's part below: a fork
// of a test program that earlier tests left threads in may inherit a lock
// one of them held, and never end.
std::pair<pid_t, int> post_then_exit(std::uint16_t port, std::chrono::milliseconds limit) {
  int said[2];
  EXPECT_EQ(::pipe(said), 0);
  ::fcntl(said[0], F_SETFD, FD_CLOEXEC);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv(kChildPort, std::to_string(port).c_str(), 1);
    ::setenv(kChildLimit, std::to_string(limit.count()).c_str(), 1);
    ::setenv(kChildSays, std::to_string(said[1]).c_str(), 1);
    const char* argv[] = {"qm_desktop_tests", "--gtest_also_run_disabled_tests",
                          "--gtest_filter=SetupChecks.DISABLED_ChildPostsGivesUpAndEnds", nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(said[1]);
  return {child, said[0]};
}

// Ends and reaps a child a failed check left running.
struct Reaped {
  pid_t pid;
  ~Reaped() {
    if (::waitpid(pid, nullptr, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// The child's wait status once it has ended, within `wait`; none before.
std::optional<int> ended_within(pid_t child, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  do {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < until);
  return std::nullopt;
}

// The child's part of the test below, run only in the program it starts.
TEST(SetupChecks, DISABLED_ChildPostsGivesUpAndEnds) {
  const char* port = std::getenv(kChildPort);
  const char* limit = std::getenv(kChildLimit);
  const char* says = std::getenv(kChildSays);
  if (port == nullptr || limit == nullptr || says == nullptr) GTEST_SKIP() << "the child of the test below";
  ::signal(SIGPIPE, SIG_IGN);  // as the programs do: a closed pipe is told, not fatal
  const bool given_up = !post_with_deadline(static_cast<std::uint16_t>(std::stoul(port)), models::routes::kVerifyEngine,
                                            {}, std::chrono::milliseconds(std::stoll(limit)), kQuick);
  const char word = given_up ? 'y' : 'n';
  (void)!::write(std::stoi(says), &word, 1);
#if defined(__SANITIZE_ADDRESS__)
  leaks_left_to_the_worker = true;
#endif
  std::exit(0);  // the worker still posts
}

TEST(SetupChecks, AProgramThatEndsWaitsForItsWorkerUntilTheWorkersDeadline) {
  // Answered: the end waits for the worker's answer, then the program ends well.
  {
    SilentSocket daemon;
    const auto [child, said] = post_then_exit(daemon.port(), 120s);
    const Reaped reaped{child};
    const int post = daemon.post(std::chrono::steady_clock::now() + 60s);
    ASSERT_GE(post, 0);
    char word = 0;
    pollfd p{said, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60000), 1);
    ASSERT_EQ(::read(said, &word, 1), 1);
    ::close(said);
    EXPECT_EQ(word, 'y');  // given up: the daemon said nothing for the allowance
    // Ending, it waits: the worker's post is still unanswered.
    const auto early = ended_within(child, 1000ms);
    EXPECT_FALSE(early) << "the program ended under its running worker";
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    EXPECT_EQ(::send(post, reply.data(), reply.size(), MSG_NOSIGNAL), static_cast<ssize_t>(reply.size()));
    const auto status = early ? early : ended_within(child, 60s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  }
  // Never answered: the program ends once the worker's own deadline has
  // ended its exchange, not later.
  {
    SilentSocket daemon;
    const auto [child, said] = post_then_exit(daemon.port(), 3s);
    const Reaped reaped{child};
    ::close(said);
    const auto status = ended_within(child, 60s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  }
}

TEST(SetupChecks, APatientPostGivesUpOnlyAfterItsBudget) {
  const fs::path port_file =
      base::app_cache_dir() / "vaults" / base::vault_cache_key(vault_root_dir().string(), false) / "daemon.port";
  fs::remove(port_file);
  const PatientTimes quick{kQuick, 20ms, 80ms, 400ms, 10ms};
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(patient_daemon_post(models::routes::kVerifyEngine, 5s, {}, quick));  // no port file
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_FALSE(daemon_health_ok());

  CheckDaemon daemon({kPassed});
  fs::create_directories(port_file.parent_path());
  std::ofstream(port_file) << daemon.port();
  EXPECT_TRUE(daemon_health_ok());
  auto reply = patient_daemon_post(models::routes::kVerifyEngine, 5s, {}, quick);
  ASSERT_TRUE(reply);
  EXPECT_EQ(daemon.asked(), 1u);
  fs::remove(port_file);
}

TEST(SetupChecks, KeyedMessagesAndReportLines) {
  const auto en = decisions::locale_chain("en");
  EXPECT_EQ(keyed_message(json::parse(R"({"key":"areas_waiting","args":{"count":2}})").value(), "key", en),
            "2 waiting");
  EXPECT_EQ(keyed_message(json::parse(R"({"key":3})").value(), "key", en), std::nullopt);
  EXPECT_EQ(keyed_message(json::parse(R"({"key":"verify_engine_timeout"})").value(), "key", en),
            "The engine didn't answer within {seconds} seconds.");
  const auto pairs = json_text_pairs(json::parse(R"({"a":"x","b":5,"c":{"d":null}})").value());
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[1].second, "5");
  EXPECT_EQ(pairs[2].second, R"({"d":null})");
  const json::Value setup = report_line_json("setup", en);
  EXPECT_EQ(setup.find("lead")->as_string().view(), "Stuck here?");
  EXPECT_EQ(setup.find("context")->as_string().view(), "Reported from first run, screen B.");
  EXPECT_TRUE(report_line_json("question", en).find("trailer")->is_null());
}

}  // namespace
}  // namespace qm::desktop
