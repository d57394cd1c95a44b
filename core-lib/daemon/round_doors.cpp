#include "core-lib/daemon/round_doors.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <fstream>
#include <set>
#include <span>
#include <thread>

#include "core-lib/daemon/http/server.h"
#include "core-lib/daemon/verify/automation_port.h"
#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/fence/round_fence.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/integrations/ollama/ollama_sidecar.h"
#include "core-lib/integrations/ollama/swiftlm_sidecar.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/consent/acceptance_record.h"
#include "base/log.h"
#include "platform/port_owner.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/unix_socket.h"
#include "core-lib/runtime/background.h"

namespace qm::daemon {

namespace fs = std::filesystem;

namespace {

static_assert(agents::kRoundLocalModelPort == integrations::ollama::kSwiftLmPort,
              "a round's door to the local model is at its server's port");

// The ports of the model servers a round reaches, each through a door to
// the same port outside: the server of ours that runs (the one the launch
// lines' OLLAMA_HOST names), our first port (which a round's launch record
// names), and the local model's.
std::vector<std::uint16_t> round_model_ports() {
  namespace ollama = integrations::ollama;
  return {ollama::ollama_port(), ollama::default_ollama_places().first_port, agents::kRoundLocalModelPort};
}

constexpr std::string_view kRoundDoorsLog = "quillmoor::daemon::round_doors";
constexpr auto kConnectionsEndWait = std::chrono::seconds(10);

// The folder of a session's doors is named after the session (FNV-1a, so
// every build names it alike): a round that outlives its daemon keeps the
// folder bound in its sandbox, and the next daemon opens its doors there.
std::string folder_name_of(std::string_view session) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : session) hash = (hash ^ c) * 1099511628211ull;
  return fmt::format("{:016x}", hash);
}

// The file in a round's folder that names its session and agent, for the
// next daemon.
constexpr std::string_view kRoundMarker = "round";

std::string agent_word(agents::AgentHome agent) { return agent == agents::AgentHome::codex ? "codex" : "claude"; }

fs::path parent_folder(const RoundDoorSettings& settings) {
  if (settings.parent) return *settings.parent;
  return platform::user_temp_folder_path() / "round-net";
}

}  // namespace

struct UnixDoor::State {
  fs::path path;
  std::function<void(int)> serve;
  platform::Fd listener;
  platform::Fd stop;
  std::thread accepting;
  std::mutex lock;
  std::condition_variable ended;
  std::set<int> connections;
};

namespace {

void accept_loop(const std::shared_ptr<UnixDoor::State>& state) {
  for (;;) {
    pollfd fds[2] = {{state->listener.get(), POLLIN, 0}, {state->stop.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN)) return;
    const int fd = ::accept4(state->listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      log::warn_once("round-door-accept", kRoundDoorsLog, "accept on {} failed: {}", state->path.string(),
                     std::strerror(errno));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (!platform::unix_peer_is_this_user(fd)) {
      ::close(fd);
      continue;
    }
    {
      std::lock_guard hold(state->lock);
      state->connections.insert(fd);
    }
    std::thread([state, fd] {
      try {
        state->serve(fd);
      } catch (const std::exception& e) {
        log::warn(kRoundDoorsLog, "a connection on {} failed: {}", state->path.string(), e.what());
      }
      std::lock_guard hold(state->lock);
      state->connections.erase(fd);
      ::close(fd);
      state->ended.notify_all();
    }).detach();
  }
}

}  // namespace

Result<std::unique_ptr<UnixDoor>> UnixDoor::open(const fs::path& path, std::function<void(int fd)> serve) {
  auto state = std::make_shared<State>();
  state->path = path;
  state->serve = std::move(serve);
  std::error_code ec;
  fs::remove(path, ec);
  auto listener = platform::listen_unix_socket(path, 64);
  if (!listener) return fail(listener.error());
  state->listener = std::move(*listener);
  state->stop = platform::Fd(::eventfd(0, EFD_CLOEXEC));
  if (!state->stop) return fail(Error::from_errno(errno).context("no stop signal for " + path.string()));
  state->accepting = std::thread(runtime::guarded("a round's door", [state] { accept_loop(state); }));
  return std::unique_ptr<UnixDoor>(new UnixDoor(std::move(state)));
}

UnixDoor::UnixDoor(std::shared_ptr<State> state) : state_(std::move(state)) {}

UnixDoor::~UnixDoor() {
  const std::uint64_t one = 1;
  (void)!::write(state_->stop.get(), &one, sizeof one);
  if (state_->accepting.joinable()) state_->accepting.join();
  std::error_code ec;
  fs::remove(state_->path, ec);
  std::unique_lock hold(state_->lock);
  for (int fd : state_->connections) ::shutdown(fd, SHUT_RDWR);
  if (!state_->ended.wait_for(hold, kConnectionsEndWait, [this] { return state_->connections.empty(); }))
    log::warn(kRoundDoorsLog, "{} connection(s) on {} still open after it closed", state_->connections.size(),
              state_->path.string());
}

std::vector<std::string> engine_api_hosts(agents::AgentHome agent) {
  const auto& hosts = agent == agents::AgentHome::codex ? std::span<const std::string_view>(agents::kCodexApiHosts)
                                                        : std::span<const std::string_view>(agents::kClaudeApiHosts);
  return {hosts.begin(), hosts.end()};
}

agents::RoundNetworkOpener round_network_opener(http::Server& server, RoundDoorSettings given) {
  auto settings = std::make_shared<RoundDoorSettings>(std::move(given));
  return [&server, settings](std::string_view session, agents::AgentHome agent) -> Result<agents::RoundNetwork> {
    auto bridge = settings->bridge ? settings->bridge : platform::find_program_beside_exe(agents::kRoundBridgeProgram);
    if (!bridge) bridge = platform::find_on_search_path("socat");
    if (!bridge)
      return fail(
          fmt::format("neither {} beside this program nor socat on the search path: a round would have no "
                      "way to the daemon or its model",
                      agents::kRoundBridgeProgram));
    const fs::path parent = parent_folder(*settings);
    if (auto made = platform::make_private_folders(parent); !made) return fail(made.error());
    const fs::path folder = parent / folder_name_of(session);
    if (auto made = platform::make_private_folder(folder); !made) return fail(made.error());
    std::error_code renamed;
    fs::remove(folder / "round.new", renamed);
    const std::string marker = agent_word(agent) + "\n" + std::string(session) + "\n";
    if (auto marked = platform::write_new_private_file(folder / "round.new", marker); !marked)
      return fail(marked.error());
    fs::rename(folder / "round.new", folder / kRoundMarker, renamed);
    if (renamed) return fail(Error::from_errno(renamed.value()).context("the round's folder could not be marked"));

    // Everything opened for the round, closed together (each takes its
    // socket's file with it); the folder stays until the session ends.
    struct Doors {
      std::shared_ptr<void> api;
      std::vector<std::unique_ptr<UnixDoor>> doors;
      ~Doors() {
        doors.clear();
        api.reset();
      }
    };
    auto doors = std::make_shared<Doors>();
    agents::RoundNetwork net;
    net.retire = [folder] {
      std::error_code ec;
      fs::remove_all(folder, ec);
    };
    net.folder = folder;
    net.hidden_parent = parent;
    net.bridge = *bridge;

    auto api = server.serve_round(folder / "daemon.sock", std::string(session));
    if (!api) return fail(api.error());
    doors->api = std::move(*api);
    net.forwards.push_back({settings->daemon_port, folder / "daemon.sock"});

    std::vector<std::uint16_t> taken = {settings->daemon_port};
    for (LoopbackPeer& peer : settings->loopback_peers ? settings->loopback_peers() : std::vector<LoopbackPeer>{}) {
      if (peer.port == 0 || std::find(taken.begin(), taken.end(), peer.port) != taken.end()) continue;
      const fs::path socket = folder / fmt::format("port-{}.sock", peer.port);
      auto door = UnixDoor::open(socket, [port = peer.port, may = std::move(peer.may_connect)](int fd) {
        if (may && !may()) return;
        platform::Fd upstream = connect_to_address(std::string(agents::kRoundLoopback), port);
        if (upstream) splice_both_ways(fd, upstream.get());
      });
      if (!door) return fail(door.error());
      doors->doors.push_back(std::move(*door));
      net.forwards.push_back({peer.port, socket});
      taken.push_back(peer.port);
    }

    ProxyRule rule;
    rule.hosts = engine_api_hosts(agent);
    if (settings->extra_hosts)
      for (std::string& host : settings->extra_hosts()) rule.hosts.push_back(std::move(host));
    rule.round = std::string(session);
    rule.address_allowed = settings->address_allowed;
    auto proxy =
        UnixDoor::open(folder / "proxy.sock", [rule = std::move(rule)](int fd) { serve_proxy_connection(fd, rule); });
    if (!proxy) return fail(proxy.error());
    doors->doors.push_back(std::move(*proxy));
    std::uint16_t proxy_port = agents::kRoundProxyPort;
    while (std::find(taken.begin(), taken.end(), proxy_port) != taken.end()) ++proxy_port;
    net.proxy = agents::RoundForward{proxy_port, folder / "proxy.sock"};
    net.doors = std::move(doors);
    return net;
  };
}

RoundDoorSettings daemon_round_door_settings(std::uint16_t daemon_port) {
  RoundDoorSettings settings;
  settings.daemon_port = daemon_port;
  settings.extra_hosts = [] {
    auto config = config::load_config();
    return config && config->round_proxy_hosts ? *config->round_proxy_hosts : std::vector<std::string>{};
  };
  settings.loopback_peers = [] {
    std::vector<LoopbackPeer> peers;
    for (std::uint16_t port : round_model_ports()) peers.push_back({port, {}});
    // The automation browser only once the person accepted the hand-over,
    // and a connection only while this account's own browser listens.
    auto config = config::load_config();
    if (!config || config->quillmoor_path.empty()) return peers;
    const auto record = services::read_persons_acceptance_record(config->quillmoor_path);
    if (!record || !record->accepted_at) return peers;
    AutomationPortSteps steps = default_automation_port_steps();
    const HelperRun run = steps.helper({"port"}, std::chrono::seconds(15));
    const PortProbe probe = classify_port_probe(run.ran, run.exit_code, run.out);
    if (probe.kind != PortProbe::Kind::port) return peers;
    peers.push_back({probe.port, [steps, port = probe.port] { return steps.listener_is_mine(port); }});
    return peers;
  };
  return settings;
}

void reopen_round_doors(const RoundDoorSettings& settings, const std::vector<std::string>& live,
                        fs::file_time_type listed_at) {
  const fs::path parent = parent_folder(settings);
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path folder = it->path();
    // A round that this daemon opened since the sessions were listed is
    // not among them, and is none of this pass's business (a second's
    // margin: the file system's clock runs a little behind).
    std::error_code unread;
    const auto marked = fs::last_write_time(folder / kRoundMarker, unread);
    if (!unread && marked >= listed_at - std::chrono::seconds(1)) continue;
    std::ifstream marker(folder / kRoundMarker);
    std::string agent, session;
    std::getline(marker, agent);
    std::getline(marker, session);
    const bool lives = !session.empty() && std::find(live.begin(), live.end(), session) != live.end();
    if (!lives) {
      std::error_code gone;
      fs::remove_all(folder, gone);
      continue;
    }
    auto opened =
        agents::open_round_network(session, agent == "codex" ? agents::AgentHome::codex : agents::AgentHome::claude);
    if (opened)
      log::info(kRoundDoorsLog, "The round {} reaches this daemon again", session);
    else
      log::warn(kRoundDoorsLog, "The round {} has no way to this daemon: {}", session, opened.error().display());
  }
}

RoundDoorsServed::RoundDoorsServed(http::Server& server, std::uint16_t daemon_port) {
  RoundDoorSettings settings = daemon_round_door_settings(daemon_port);
  const RoundDoorSettings kept = settings;
  agents::set_round_network_opener(round_network_opener(server, std::move(settings)));
  agents::set_round_sessions_lister([]() -> std::optional<std::vector<std::string>> {
    auto host = agents::tmux_session_host();
    if (!host) return std::nullopt;
    auto names = host->list_sessions();
    if (!names) return std::nullopt;
    return std::move(*names);
  });
  // The rounds that outlived the daemon before: their doors open again, on
  // a thread of their own (tmux and the peers' lookups take a moment), so
  // the API serves meanwhile.
  runtime::start_guarded_thread("the reopening of the rounds' doors", [kept] {
    const auto listed_at = fs::file_time_type::clock::now();
    std::vector<std::string> live;
    if (auto host = agents::tmux_session_host())
      if (auto names = host->list_sessions()) live = std::move(*names);
    reopen_round_doors(kept, live, listed_at);
  });
}

RoundDoorsServed::~RoundDoorsServed() {
  agents::set_round_sessions_lister({});
  agents::set_round_network_opener({});
}

}  // namespace qm::daemon
