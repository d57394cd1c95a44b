#include "core-lib/integrations/fence/round_network.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "core-lib/integrations/fence/round_fence.h"
#include "base/text.h"

namespace qm::agents {
namespace {

// A session is started a moment after its network is opened: its doors are
// not closed for want of its tmux session in that time.
constexpr auto kStartGrace = std::chrono::minutes(2);
// How long socat's bridges may take to listen: 5 s in steps of 10 ms.
constexpr int kBridgeWaitSteps = 500;

struct Kept {
  RoundNetwork net;
  std::chrono::steady_clock::time_point opened;
};

struct Registry {
  std::mutex lock;
  RoundNetworkOpener opener;
  LiveSessionsLister live_sessions;
  std::map<std::string, Kept, std::less<>> open;
};

Registry& registry() {
  static Registry r;
  return r;
}

// The doors of sessions that ended: closed when another round opens its own.
void close_ended(Registry& r, std::string_view opening) {
  LiveSessionsLister lister;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard hold(r.lock);
    lister = r.live_sessions;
    // Listing the sessions starts a program: it is left out while no
    // other round's doors are past their grace, when none could close.
    if (std::none_of(r.open.begin(), r.open.end(),
                     [&](const auto& kept) { return kept.first != opening && now - kept.second.opened > kStartGrace; }))
      return;
  }
  if (!lister) return;
  auto listed = lister();
  if (!listed) return;
  const std::vector<std::string> live = std::move(*listed);
  std::vector<Kept> closing;  // closed outside the lock: a door waits for its connections
  {
    std::lock_guard hold(r.lock);
    for (auto it = r.open.begin(); it != r.open.end();) {
      const bool ended = it->first != opening && now - it->second.opened > kStartGrace &&
                         std::find(live.begin(), live.end(), it->first) == live.end();
      if (!ended) {
        ++it;
        continue;
      }
      closing.push_back(std::move(it->second));
      it = r.open.erase(it);
    }
  }
  for (Kept& ended : closing)
    if (ended.net.retire) ended.net.retire();
}

}  // namespace

void set_round_network_opener(RoundNetworkOpener opener) {
  Registry& r = registry();
  std::map<std::string, Kept, std::less<>> closing;
  std::lock_guard hold(r.lock);
  r.opener = std::move(opener);
  if (!r.opener) closing.swap(r.open);
}

void set_round_sessions_lister(LiveSessionsLister lister) {
  Registry& r = registry();
  std::lock_guard hold(r.lock);
  r.live_sessions = std::move(lister);
}

Result<RoundNetwork> open_round_network(std::string_view session, AgentHome agent) {
  Registry& r = registry();
  RoundNetworkOpener opener;
  {
    std::lock_guard hold(r.lock);
    opener = r.opener;
  }
  if (!opener) return RoundNetwork{};
  close_ended(r, session);
  {
    // Doors kept for the name (a session that outlived its daemon, an
    // earlier run of the name) close before the new ones take their place.
    Kept earlier;
    std::lock_guard hold(r.lock);
    if (auto it = r.open.find(session); it != r.open.end()) {
      earlier = std::move(it->second);
      r.open.erase(it);
    }
  }
  auto net = opener(session, agent);
  if (!net) return fail(net.error().context("the round's network could not be opened"));
  std::lock_guard hold(r.lock);
  r.open[std::string(session)] = Kept{*net, std::chrono::steady_clock::now()};
  return net;
}

void forget_round_network(std::string_view session) {
  Registry& r = registry();
  Kept closing;
  {
    std::lock_guard hold(r.lock);
    auto it = r.open.find(session);
    if (it == r.open.end()) return;
    closing = std::move(it->second);
    r.open.erase(it);
  }
  if (closing.net.retire) closing.net.retire();
}

void add_round_network(platform::SandboxPlan& plan, const RoundNetwork& net) {
  plan.own_network = true;
  if (!net.hidden_parent.empty()) plan.hidden.push_back(net.hidden_parent);
  if (!net.folder.empty()) plan.read_only.push_back(net.folder);
  if (net.proxy) {
    const std::string address = round_door_url(net.proxy->port);
    // Programs read either spelling, some only the lower-case one.
    for (const char* name : {"HTTPS_PROXY", "HTTP_PROXY", "https_proxy", "http_proxy"})
      plan.set_env.emplace_back(name, address);
  }
  for (const char* name : {"NO_PROXY", "no_proxy"}) plan.set_env.emplace_back(name, std::string(kRoundNoProxy));
}

std::vector<std::string> with_round_bridges(const RoundNetwork& net, const std::vector<std::string>& command) {
  std::vector<RoundForward> all = net.forwards;
  if (net.proxy) all.push_back(*net.proxy);
  if (all.empty() || net.bridge.empty()) return command;
  if (net.bridge.filename() != "socat") {
    // Our bridge program listens on every port before it becomes the
    // command: nothing to wait for. The sockets are named in their folder,
    // which keeps each name short of the socket address's limit.
    const std::filesystem::path folder = all.front().socket.parent_path();
    std::vector<std::string> out = {net.bridge.string(), folder.string()};
    for (const RoundForward& f : all)
      out.push_back(std::to_string(f.port) + "=" +
                    (f.socket.parent_path() == folder ? f.socket.filename().string() : f.socket.string()));
    out.push_back("--");
    out.insert(out.end(), command.begin(), command.end());
    return out;
  }
  // Each socat bridge runs from the sockets' folder and names its socket
  // alone, so no character of the folder's path reaches socat's own syntax.
  std::string script;
  for (const RoundForward& f : all) {
    const std::string folder = base::shell_single_quoted(f.socket.parent_path().string());
    const std::string bridge = base::shell_single_quoted(net.bridge.string());
    const std::string socket = base::shell_single_quoted(f.socket.filename().string());
    script += "(cd " + folder + " && exec " + bridge + " TCP4-LISTEN:" + std::to_string(f.port) +
              ",bind=" + std::string(kRoundLoopback) + ",reuseaddr,fork UNIX-CONNECT:" + socket +
              ") >/dev/null 2>&1 &\n";
  }
  // The sandbox's network is its own: every socket listening in it is a
  // bridge of this round.
  script += "n=0\nwhile [ \"$(grep -c ' 0A ' /proc/net/tcp)\" -lt " + std::to_string(all.size()) +
            " ]; do\n  n=$((n+1))\n  if [ $n -gt " + std::to_string(kBridgeWaitSteps) +
            " ]; then echo 'the round'\"'\"'s network bridges did not start' >&2; exit 1; fi\n  sleep 0.01\ndone\n"
            "exec \"$@\"\n";
  std::vector<std::string> out = {"/bin/sh", "-c", script, "sh"};
  out.insert(out.end(), command.begin(), command.end());
  return out;
}

}  // namespace qm::agents
