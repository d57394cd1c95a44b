#include "core-lib/daemon/round_doors.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "core-lib/daemon/http/server.h"
#include "core-lib/daemon/port_file.h"
#include "core-lib/daemon/round_proxy.h"
#include "core-lib/daemon/routes/round_reach.h"
#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/fence/round_fence.h"
#include "core-lib/integrations/fence/round_network.h"
#include "core-lib/integrations/ollama/swiftlm_sidecar.h"
#include "core-lib/services/consent/testing/persons_acceptance.h"
#include "base/testing/log_capture.h"
#include "platform/loopback_listener.h"
#include "platform/processes.h"
#include "platform/testing/build_paths.h"
#include "platform/unix_socket.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;

TEST(RoundProxyRule, PublicAddressesOnly) {
  struct Case {
    const char* address;
    bool reachable;
  };
  // One address in each special-purpose range at least, and the public
  // ones just beside a range.
  const Case cases[] = {
      {"93.184.216.34", true},
      {"8.8.8.8", true},
      {"2606:4700::6810:85e5", true},
      {"127.0.0.1", false},
      {"127.8.9.10", false},
      {"0.0.0.0", false},
      {"0.255.255.255", false},
      {"1.0.0.0", true},
      {"10.1.2.3", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"172.32.0.1", true},
      {"192.168.1.1", false},
      {"169.254.169.254", false},
      {"100.64.0.1", false},
      {"100.127.255.255", false},
      {"100.128.0.1", true},
      {"100.63.255.255", true},
      {"198.18.0.1", false},
      {"198.19.255.255", false},
      {"198.20.0.1", true},
      {"192.0.0.9", false},
      {"192.0.2.1", false},
      {"192.31.196.1", false},
      {"192.52.193.1", false},
      {"192.88.99.1", false},
      {"192.88.98.1", true},
      {"192.175.48.1", false},
      {"198.51.100.7", false},
      {"203.0.113.9", false},
      {"224.0.0.1", false},
      {"239.255.255.255", false},
      {"240.0.0.1", false},
      {"255.255.255.255", false},
      {"223.255.255.255", true},
      {"::", false},
      {"::1", false},
      {"::127.0.0.1", false},
      {"::8.8.8.8", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.0.0.1", false},
      {"::ffff:192.88.99.1", false},
      {"::ffff:8.8.8.8", true},
      {"::ffff:0:10.0.0.1", false},
      {"::ffff:0:8.8.8.8", true},
      {"64:ff9b::a00:1", false},
      {"64:ff9b::808:808", true},
      {"64:ff9b::100.64.0.1", false},
      {"64:ff9b:1::808:808", false},
      {"100::1", false},
      {"100:0:0:1::1", false},
      {"2001::1", false},
      {"2001:0:4136:e378::1", false},
      {"2001:2::1", false},
      {"2001:20::1", false},
      {"2001:1ff::1", false},
      {"2001:200::1", true},
      {"2001:db8::1", false},
      {"2001:db9::1", true},
      {"2002:c0a8:101::1", false},
      {"2002:c058:6301::1", false},
      {"2002:808:808::1", true},
      {"2620:4f:8000::1", false},
      {"2620:4f:8001::1", true},
      {"3fff::1", false},
      {"3fff:fff::1", false},
      {"3fff:1000::1", true},
      {"5f00::1", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"fe80::1", false},
      {"febf::1", false},
      {"fec0::1", false},
      {"ff02::1", false},
      {"4000::1", false},
      {"1000::1", false},
      {"not an address", false},
      {"", false},
      {"1.2.3.4.5", false},
  };
  for (const Case& c : cases) EXPECT_EQ(address_is_public(c.address), c.reachable) << c.address;
}

TEST(RoundProxyRule, ListedNamesThatResolveToPublicAddressesOnly) {
  ProxyRule rule{.hosts = {"API.Example.test", "localhost", "10.1.2.3", "8.8.8.8"}, .round = "r"};
  // Names are compared without letter case and the final dot; others are
  // refused before any lookup.
  EXPECT_NE(proxy_destination("api.example.com", rule).refusal, "");
  EXPECT_NE(proxy_destination("evil.test", rule).refusal.find("not a host a round may reach"), std::string::npos);
  EXPECT_EQ(proxy_destination("8.8.8.8.", rule).addresses, std::vector<std::string>{"8.8.8.8"});
  // Listed, but what they lead to is this computer or a private network.
  for (const char* host : {"localhost", "LOCALHOST.", "10.1.2.3"}) {
    const ProxyDestination d = proxy_destination(host, rule);
    EXPECT_TRUE(d.addresses.empty()) << host;
    EXPECT_NE(d.refusal.find("addresses a round may not reach"), std::string::npos) << host << ": " << d.refusal;
  }
}

// A stand-in web host on the computer's loopback: answers every request
// with the text it was asked for.
class StandInHost {
 public:
  StandInHost() : listener_(*platform::listen_loopback({})) {
    thread_ = std::thread([this] {
      for (int fd; (fd = listener_.accept_retrying()) >= 0;) {
        if (stopping_) {
          ::close(fd);
          return;
        }
        std::string got;
        char buffer[4096];
        while (got.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          got.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string line = got.substr(0, got.find("\r\n"));
        const std::string body = "stand-in answered " + line;
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body;
        (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(fd);
      }
    });
  }
  ~StandInHost() {
    stopping_ = true;
    if (auto poke = connect_to_address("127.0.0.1", port())) {}
    thread_.join();
  }
  std::uint16_t port() const { return listener_.port(); }

 private:
  platform::LoopbackListener listener_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// One request over a Unix socket, read to the end.
std::string over_unix_socket(const fs::path& path, const std::string& request) {
  auto connected = platform::connect_unix_socket(path);
  if (!connected) return "connect failed";
  const platform::Fd fd = std::move(*connected);
  (void)!::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

std::string http_request(std::string_view method, std::string_view target, std::uint16_t port,
                         std::string_view body = {}) {
  std::string r = fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n", method, target, port);
  if (!body.empty()) r += fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\n", body.size());
  return r + "\r\n" + std::string(body);
}

TEST(RoundProxy, TunnelsAndForwardsToListedHostsAndRefusesTheRest) {
  StandInHost host;
  qm::testing::LogCapture logs;
  const qm::testing::TempDir dir;
  ProxyRule rule{.hosts = {"localhost"}, .round = "tf-dreamer-weekly-v1-1"};
  // The stand-in lies on loopback, which the proxy never reaches: the rule
  // lets exactly its address through here.
  rule.address_allowed = [](std::string_view a) { return a == "127.0.0.1"; };
  auto door = UnixDoor::open(dir.path() / "proxy.sock", [rule](int fd) { serve_proxy_connection(fd, rule); });
  ASSERT_TRUE(door) << door.error().display();
  const fs::path sock = dir.path() / "proxy.sock";
  const std::string port = std::to_string(host.port());

  const std::string plain =
      over_unix_socket(sock, "GET http://localhost:" + port +
                                 "/hello?x=1 HTTP/1.1\r\nHost: localhost\r\nProxy-Connection: keep-alive\r\n\r\n");
  EXPECT_NE(plain.find("stand-in answered GET /hello?x=1 HTTP/1.1"), std::string::npos) << plain;

  const std::string tunnel =
      over_unix_socket(sock, "CONNECT localhost:" + port + " HTTP/1.1\r\nHost: localhost:" + port +
                                 "\r\n\r\nGET /inside HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(tunnel.starts_with("HTTP/1.1 200 Connection established\r\n\r\n")) << tunnel;
  EXPECT_NE(tunnel.find("stand-in answered GET /inside"), std::string::npos) << tunnel;

  for (const std::string& refused :
       std::vector<std::string>{"CONNECT example.org:443 HTTP/1.1\r\n\r\n", "GET http://10.0.0.1/ HTTP/1.1\r\n\r\n",
                                "CONNECT 127.0.0.1:" + port + " HTTP/1.1\r\n\r\n"}) {
    const std::string reply = over_unix_socket(sock, refused);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 403 Forbidden")) << refused << " -> " << reply;
  }
  EXPECT_EQ(logs.count("refused the round tf-dreamer-weekly-v1-1's request to example.org (port 443)"), 1);
  EXPECT_EQ(logs.count("request to 10.0.0.1 (port 80)"), 1);
}

class RoundDoors : public qm::testing::ServedDaemon {
 protected:
  RoundDoors() {
    env_.set("HOME", (dir_.path() / "home").string());
    env_.set("TMPDIR", (dir_.path() / "t").string());
    env_.set("TMUX_TMPDIR", tmux_.path().string());
    for (const char* folder : {"home", "t"}) fs::create_directories(dir_.path() / folder);
  }
  // tmux's socket needs a short path, whatever TMPDIR is.
  const qm::testing::SocketTempDir tmux_;
  ~RoundDoors() override { agents::set_round_network_opener({}); }
  // The daemon's doors for its rounds, as `settings` say, until the test ends.
  void serve_doors(const RoundDoorSettings& settings) {
    agents::set_round_network_opener(round_network_opener(*server_, settings));
  }
  const std::string own_ = "tf-dreamer-weekly-v1a2b3c4d-1";
  const std::string other_ = "tf-dreamer-nightly-v1a2b3c4d-2";
};

TEST_F(RoundDoors, ARoundsSocketServesItsOwnSessionAndRefusesTheRest) {
  const fs::path sock = dir_.path() / "t" / "daemon.sock";
  auto door = server_->serve_round(sock, own_);
  ASSERT_TRUE(door) << door.error().display();
  const auto ask = [&](std::string_view method, const std::string& target, std::string_view body = {}) {
    return over_unix_socket(sock, http_request(method, target, port_, body));
  };
  EXPECT_TRUE(ask("GET", "/status").starts_with("HTTP/1.1 200")) << ask("GET", "/status");
  const std::string refusal = std::string(kRoundOnlyOwnSession);
  struct Refused {
    const char* method;
    std::string target;
    std::string body;
  };
  const Refused refused[] = {
      {"GET", "/dreamer/sessions/pane?name=" + other_, ""},
      {"GET", "/dreamer/sessions/pane", ""},
      {"POST", "/dreamer/sessions/kill", R"({"name":")" + other_ + R"("})"},
      {"POST", "/dreamer/sessions/kill", R"({"name":")" + own_ + R"(","session":")" + other_ + R"("})"},
      {"POST", "/dreamer/complete", R"({"session":")" + other_ + R"("})"},
      {"POST", "/dreamer/message", R"({"text":"stop","cadence":"nightly"})"},
      {"POST", "/dreamer/sessions/start", "{}"},
      {"POST", "/dreamer/trigger", R"({"cadence":"weekly"})"},
      {"POST", "/round-permissions/remove", "{}"},
  };
  for (const Refused& r : refused) {
    const std::string reply = ask(r.method, r.target, r.body);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 403")) << r.target << " " << r.body << " -> " << reply;
    EXPECT_NE(reply.find(refusal), std::string::npos) << reply;
  }
  // A route no round may use is refused from its headers: the reply comes
  // while the body they announce is still unsent.
  const std::string unsent =
      over_unix_socket(sock, fmt::format("POST /round-permissions/remove HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                                         "Content-Type: application/json\r\nContent-Length: 2097152\r\n\r\n",
                                         port_));
  EXPECT_TRUE(unsent.starts_with("HTTP/1.1 403")) << unsent;
  EXPECT_TRUE(unsent.ends_with("\r\n\r\n" + refusal)) << unsent;
  // The tools' change of the settings is served, and what would widen a
  // round's fence is the person's alone.
  const std::string widen = ask("POST", "/config/update", R"({"updates":{"round_proxy_hosts":["evil.test"]}})");
  EXPECT_NE(widen.find("only the person can change this"), std::string::npos) << widen;
  // Its own pane is its handler's to answer (here: no such tmux session).
  const std::string own_pane = ask("GET", "/dreamer/sessions/pane?name=" + own_);
  EXPECT_TRUE(own_pane.starts_with("HTTP/1.1 200")) << own_pane;
  // The TCP port is the person's programs': the same request is served.
  const auto person = get("/dreamer/sessions/pane?name=" + other_);
  EXPECT_EQ(person.status, 200u) << person.body;
  // The socket goes with the handle.
  door->reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(sock));
}

// What a round is told of its doors (the proxy's variables, the local
// model's address) names the doors the daemon opens for it.
TEST_F(RoundDoors, WhatARoundIsToldNamesTheDoorsItHas) {
  RoundDoorSettings settings = daemon_round_door_settings(port_);
  settings.parent = dir_.path() / "t" / "round-net";
  settings.bridge = "/bin/true";
  serve_doors(settings);
  auto net = agents::open_round_network(own_, agents::AgentHome::claude);
  ASSERT_TRUE(net) << net.error().display();
  platform::SandboxPlan plan;
  agents::add_round_network(plan, *net);
  std::map<std::string, std::string> told(plan.set_env.begin(), plan.set_env.end());
  ASSERT_TRUE(net->proxy);
  EXPECT_EQ(told["HTTPS_PROXY"], agents::round_door_url(net->proxy->port));
  EXPECT_EQ(told["NO_PROXY"], agents::kRoundNoProxy);
  std::vector<std::string> doors;
  for (const agents::RoundForward& f : net->forwards) doors.push_back(agents::round_door_url(f.port));
  EXPECT_NE(std::find(doors.begin(), doors.end(), agents::round_local_model_url()), doors.end())
      << agents::round_local_model_url();
  EXPECT_EQ(agents::round_local_model_url(), integrations::ollama::swiftlm_base_url());
  agents::forget_round_network(own_);
}

// Under a temporary folder far longer than a socket's address holds, a
// round's doors open all the same, in their usual place, and answer.
TEST_F(RoundDoors, ARoundsDoorsOpenUnderALongTemporaryFolder) {
  fs::path tmp = dir_.path() / "t";
  while (tmp.native().size() < 200) tmp /= "a-long-temporary-folder";
  fs::create_directories(tmp);
  env_.set("TMPDIR", tmp.string());
  RoundDoorSettings settings;
  settings.daemon_port = port_;
  settings.bridge = "/bin/true";
  serve_doors(settings);
  auto net = agents::open_round_network(own_, agents::AgentHome::claude);
  ASSERT_TRUE(net) << net.error().display();
  EXPECT_TRUE(net->folder.native().starts_with(tmp.native())) << net->folder;
  const std::string status = over_unix_socket(net->folder / "daemon.sock", http_request("GET", "/status", port_));
  EXPECT_TRUE(status.starts_with("HTTP/1.1 200")) << status;
  ASSERT_TRUE(net->proxy);
  const std::string refused = over_unix_socket(net->proxy->socket, "CONNECT example.org:443 HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 403")) << refused;
  agents::forget_round_network(own_);
  EXPECT_FALSE(fs::exists(net->folder));
}

// A round outlives its daemon: its folder stays bound in its sandbox, and
// the next daemon opens its doors there again; an ended round's folder goes.
TEST_F(RoundDoors, TheNextDaemonOpensTheDoorsOfTheRoundsThatOutlivedTheLast) {
  RoundDoorSettings settings;
  settings.daemon_port = port_;
  settings.parent = dir_.path() / "t" / "round-net";
  settings.bridge = "/bin/true";
  serve_doors(settings);
  fs::path own_socket, own_folder, other_folder;
  {
    // Only the daemon's registry keeps them once these copies go.
    auto own = agents::open_round_network(own_, agents::AgentHome::codex);
    auto other = agents::open_round_network(other_, agents::AgentHome::claude);
    ASSERT_TRUE(own && other);
    own_socket = own->forwards.front().socket;
    own_folder = own->folder;
    other_folder = other->folder;
  }
  EXPECT_EQ(own_socket.parent_path(), own_folder);
  EXPECT_TRUE(over_unix_socket(own_socket, http_request("GET", "/status", port_)).starts_with("HTTP/1.1 200"));

  agents::set_round_network_opener({});  // the daemon stops
  EXPECT_FALSE(fs::exists(own_socket));
  EXPECT_TRUE(fs::exists(own_folder / "round"));

  // The next daemon; a round it starts meanwhile is not the pass's. The
  // folders of the last one are older than the pass's margin.
  for (const fs::path& folder : {own_folder, other_folder})
    fs::last_write_time(folder / "round", fs::file_time_type::clock::now() - std::chrono::minutes(1));
  const auto listed_at = fs::file_time_type::clock::now();
  agents::set_round_network_opener(round_network_opener(*server_, settings));
  const std::string started = "tf-dreamer-monthly-v1a2b3c4d-3";
  auto meanwhile = agents::open_round_network(started, agents::AgentHome::claude);
  ASSERT_TRUE(meanwhile);
  reopen_round_doors(settings, {own_}, listed_at);
  EXPECT_TRUE(fs::exists(meanwhile->folder / "daemon.sock"));
  agents::forget_round_network(started);
  EXPECT_TRUE(over_unix_socket(own_socket, http_request("GET", "/status", port_)).starts_with("HTTP/1.1 200"));
  EXPECT_EQ(
      over_unix_socket(own_socket, http_request("GET", "/dreamer/sessions/pane?name=" + other_, port_)).substr(0, 12),
      "HTTP/1.1 403");
  EXPECT_FALSE(fs::exists(other_folder));
  agents::forget_round_network(own_);  // its session ended
  EXPECT_FALSE(fs::exists(own_folder));
}

// The whole way, from inside a real sandbox: the bridges (the daemon's own
// program, and socat where the daemon has none beside it), the daemon as
// this round, the proxy, a forwarded loopback peer, and nothing else.
class FromInside : public RoundDoors {
 protected:
  void SetUp() override {
    if (auto ready = agents::agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
    if (!platform::find_on_search_path("curl")) GTEST_SKIP() << "curl is not installed";
    socat_ = platform::find_on_search_path("socat");
    if (!socat_) GTEST_SKIP() << "socat is not installed (the probe reaches abstract sockets with it)";
  }
  void probe_through(const fs::path& bridge);
  std::optional<fs::path> socat_;
};

// The daemon's own bridge program, as it lies beside the daemon.
fs::path own_bridge() { return fs::path(build_paths::daemon_program()).parent_path() / agents::kRoundBridgeProgram; }

TEST_F(FromInside, ARoundFindsOnlyItsOwnDoorsThroughTheDaemonsBridge) { probe_through(own_bridge()); }
TEST_F(FromInside, ARoundFindsOnlyItsOwnDoorsThroughSocat) { probe_through(*socat_); }

void FromInside::probe_through(const fs::path& bridge) {
  const std::optional<fs::path>& socat = socat_;
  StandInHost web;    // a host of the internet, as the proxy's list names it
  StandInHost model;  // the model server on the computer's loopback
  RoundDoorSettings settings;
  settings.bridge = bridge;
  settings.daemon_port = port_;
  // Every round's folder lies where the sandbox would show it (the vault is
  // bound in): only the round's own is there inside.
  settings.parent = vault_ / ".round-net";
  settings.loopback_peers = [&] { return std::vector<LoopbackPeer>{{model.port(), {}}}; };
  settings.extra_hosts = [] { return std::vector<std::string>{"localhost"}; };
  settings.address_allowed = [](std::string_view a) { return a == "127.0.0.1"; };
  serve_doors(settings);
  // An abstract socket of the computer's, as a display or a desktop has.
  const std::string abstract = "qm-round-doors-test-" + std::to_string(::getpid());
  platform::Fd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, abstract.data(), abstract.size());
  ASSERT_EQ(::bind(listening.get(), reinterpret_cast<sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract.size())),
            0);
  ASSERT_EQ(::listen(listening.get(), 4), 0);

  auto other_round = agents::open_round_network(other_, agents::AgentHome::claude);
  ASSERT_TRUE(other_round) << other_round.error().display();
  struct Forget {
    std::string name;
    ~Forget() { agents::forget_round_network(name); }
  } forget{other_};
  // The tool server finds the daemon as it does in a round: by the port file.
  ASSERT_TRUE(write_daemon_port_file(port_));
  fs::create_directories(vault_ / "Notes");
  const std::string daemon = "http://127.0.0.1:" + std::to_string(port_);
  const std::string probe = fmt::format(
      R"(code() {{ curl -s -o /dev/null -w '%{{http_code}}' "$@"; echo; }}
echo "== status"; curl -s {0}/status
echo; echo "== other-pane"; code '{0}/dreamer/sessions/pane?name={1}'
echo "== start"; curl -s -X POST -H 'Content-Type: application/json' -d '{{}}' {0}/dreamer/sessions/start; echo
echo "== kill"; code -X POST -H 'Content-Type: application/json' -d '{{"name":"{1}"}}' {0}/dreamer/sessions/kill
echo "== message"; code -X POST -H 'Content-Type: application/json' -d '{{"text":"stop","cadence":"nightly"}}' {0}/dreamer/message
echo "== io_uring"; /usr/bin/python3 -c 'import ctypes
libc = ctypes.CDLL(None, use_errno=True)
p = ctypes.create_string_buffer(120)
r = libc.syscall(425, ctypes.c_long(8), ctypes.c_long(ctypes.addressof(p)))
print("made" if r >= 0 else ctypes.get_errno())'
echo "== allowed"; curl -s --noproxy '' -x "$HTTP_PROXY" http://localhost:{2}/through; echo
echo "== other-host"; code --noproxy '' -x "$HTTP_PROXY" http://example.org/
echo "== private"; code --noproxy '' -x "$HTTP_PROXY" http://10.0.0.1/
echo "== tunnel-refused"; curl -s -o /dev/null -w '%{{http_connect}}' --noproxy '' -x "$HTTP_PROXY" https://example.org/; echo
echo "== model"; curl -s http://127.0.0.1:{3}/api/version; echo
echo "== host-loopback"; code --max-time 3 http://127.0.0.1:{2}/
echo "== abstract"; {4} -u /dev/null ABSTRACT-CONNECT:{5} 2>&1 && echo reached
echo "== unix"; grep -c {5} /proc/net/unix
echo "== tool"; [ -x {6} ] && {6} tool lwf_companies name=Acme 2>&1
echo "== other-round"; ls {7} 2>&1
echo "== end"
)",
      daemon, other_, web.port(), model.port(), socat->string(), abstract, build_paths::daemon_program(),
      other_round->folder.string());
  std::ofstream(vault_ / "Notes" / "probe.sh") << probe;
  auto run = agents::run_fenced_line(own_, vault_, agents::AgentHome::claude, "/bin/sh Notes/probe.sh", vault_,
                                     std::chrono::seconds(60), agents::agents_fence_host());
  ASSERT_TRUE(run) << run.error().display();
  // The run's system-call policy and done folder go with it.
  for (const fs::path& folder : {agents::sessions_folder_path(), agents::done_files_folder_path()})
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_FALSE(entry.path().filename().string().starts_with(own_ + "-")) << entry.path();
  const std::string& out = run->out;
  const auto section = [&](const std::string& name) {
    const std::size_t at = out.find("== " + name + "\n");
    if (at == std::string::npos) return std::string("(missing)");
    const std::size_t from = at + name.size() + 4;
    return out.substr(from, out.find("== ", from) - from);
  };
  ASSERT_NE(out.find("== end"), std::string::npos) << out << run->err;
  EXPECT_NE(section("status").find(vault_.string()), std::string::npos) << section("status");
  EXPECT_EQ(section("other-pane"), "403\n");
  EXPECT_NE(section("start").find(kRoundOnlyOwnSession), std::string::npos) << section("start");
  EXPECT_EQ(section("kill"), "403\n");
  EXPECT_EQ(section("message"), "403\n");
  EXPECT_EQ(section("io_uring"), "1\n");  // EPERM: no ring, so no socket made through one
  EXPECT_EQ(section("allowed"), "stand-in answered GET /through HTTP/1.1\n");
  EXPECT_EQ(section("other-host"), "403\n");
  EXPECT_EQ(section("private"), "403\n");
  EXPECT_EQ(section("tunnel-refused"), "403\n");
  EXPECT_EQ(section("model"), "stand-in answered GET /api/version HTTP/1.1\n");
  EXPECT_EQ(section("host-loopback"), "000\n");
  EXPECT_EQ(section("abstract").find("reached"), std::string::npos) << section("abstract");
  EXPECT_EQ(section("unix"), "0\n");
  EXPECT_NE(section("other-round").find("No such file or directory"), std::string::npos) << section("other-round");
  // The tool server inside reaches the daemon by its port, as a round's tools do.
  if (fs::exists(build_paths::daemon_program())) {
    EXPECT_NE(section("tool"), "") << out;
    EXPECT_EQ(section("tool").find("daemon answered for this vault"), std::string::npos) << section("tool");
  }
}

// The automation browser's port is forwarded into a round, with the
// daemon's own settings, only once the person accepted the hand-over (and
// its listener is this account's).
TEST_F(FromInside, TheBrowsersPortIsForwardedOnlyAfterTheHandOver) {
  StandInHost browser;
  const fs::path helpers = dir_.path() / "helpers";
  fs::create_directories(helpers);
  qm::testing::put_file(helpers / "browser-automation", "#!/bin/sh\necho " + std::to_string(browser.port()) + "\n");
  fs::permissions(helpers / "browser-automation", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                      fs::perms::others_read | fs::perms::others_exec);
  const char* path = std::getenv("PATH");
  env_.set("PATH", helpers.string() + ":" + (path ? path : "/usr/bin:/bin"));
  RoundDoorSettings settings = daemon_round_door_settings(port_);
  settings.bridge = own_bridge();
  settings.parent = vault_ / ".round-net";
  serve_doors(settings);
  fs::create_directories(vault_ / "Notes");
  qm::testing::put_file(vault_ / "Notes" / "browser.sh",
                        fmt::format("curl -s --max-time 5 http://127.0.0.1:{}/json/version; echo\n", browser.port()));
  std::string told;  // what the last run said on standard error, for a failure's message
  const auto through = [&](const std::string& round) {
    auto run = agents::run_fenced_line(round, vault_, agents::AgentHome::claude, "/bin/sh Notes/browser.sh", vault_,
                                       std::chrono::seconds(60), agents::agents_fence_host());
    EXPECT_TRUE(run) << run.error().display();
    told = run ? run->err : std::string();
    return run ? run->out : std::string();
  };
  EXPECT_EQ(through(own_), "\n") << told;  // nothing listens there inside
  qm::testing::accept_as_the_person(vault_);
  EXPECT_EQ(through(other_), "stand-in answered GET /json/version HTTP/1.1\n") << told;
}

// The same from inside a round of an account without privileges: the
// tests above run again as a user made for them (and removed after), with
// the daemon, the doors and the round all that user's.
TEST_F(FromInside, AnUnprivilegedRoundFindsOnlyItsOwnDoorsToo) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make another user to run the round as";
  if (!platform::find_on_search_path("useradd") || !platform::find_on_search_path("userdel") ||
      !platform::find_on_search_path("setpriv"))
    GTEST_SKIP() << "useradd, userdel or setpriv is missing: the unprivileged case is not tried";
  const std::string user = "qm-round-" + std::to_string(::getpid());
  const auto run = [](std::string program, std::vector<std::string> args) {
    platform::SpawnOptions o;
    o.program = std::move(program);
    o.args = std::move(args);
    o.out = o.err = platform::Stdio::pipe;
    return platform::run_captured(o, std::chrono::seconds(120));
  };
  auto made = run("useradd", {"--system", "--user-group", "--no-create-home", "--shell", "/usr/sbin/nologin", user});
  if (!made || !made->status.success())
    GTEST_SKIP() << "no user could be made here: " << (made ? made->err : made.error().display());
  struct Remove {
    std::function<void()> now;
    ~Remove() { now(); }
  } remove{[&] { (void)run("userdel", {user}); }};
  // The program run as the user keeps its folders in one of this test's
  // (short, in /tmp, for the sockets in it), removed here whatever the
  // user's round left in it that the user could not remove.
  const qm::testing::TempDir scratch("/tmp");
  fs::permissions(scratch.path(), fs::perms::all);
  const std::string test_program = platform::current_executable()->string();
  auto ran =
      run("setpriv", {"--reuid=" + user, "--regid=" + user, "--clear-groups", "--reset-env", "env",
                      "PATH=" + std::string(std::getenv("PATH")), "TMPDIR=" + scratch.path().string(), test_program,
                      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one filter naming two tests
                      "--gtest_filter=FromInside.ARoundFindsOnlyItsOwnDoorsThroughTheDaemonsBridge:"
                      "FromInside.TheBrowsersPortIsForwardedOnlyAfterTheHandOver"});
  ASSERT_TRUE(ran) << ran.error().display();
  const std::string& out = ran->out;
  if (out.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << "skipped as " << user << ":\n" << out;
  EXPECT_TRUE(ran->status.success()) << out << ran->err;
  EXPECT_NE(out.find("[  PASSED  ] 2 tests."), std::string::npos) << out << ran->err;
}

}  // namespace
}  // namespace qm::daemon
