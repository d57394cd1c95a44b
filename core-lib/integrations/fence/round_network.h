// A round's network of its own: its sandbox has a network namespace with
// nothing in it but the bridges the round's launch starts, each listening
// on the sandbox's loopback and forwarding to a Unix socket of that round's
// own, which the daemon serves outside (the daemon's API as this round, the
// allowlisting proxy, the loopback peers a round may use).
//
//   set_round_network_opener(opener);                 // the daemon, once it serves
//   auto net = open_round_network(name, AgentHome::claude);
//   add_round_network(plan, *net);                    // --unshare-net, the sockets' folder, the proxy variables
//   command = with_round_bridges(*net, command);      // the bridges first, then the command
//
// Without an opener (no daemon in this process) a round still has a
// network of its own, with nothing in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/sandbox.h"

namespace qm::agents {

enum class AgentHome;  // agent_sandbox.h

// The daemon's bridge program, which lies beside it.
inline constexpr std::string_view kRoundBridgeProgram = "quillmoor_round_bridge";

// One bridge: 127.0.0.1:<port> inside forwards to `socket` outside.
struct RoundForward {
  std::uint16_t port = 0;
  std::filesystem::path socket;
};

struct RoundNetwork {
  // The folder that holds the round's sockets, bound read-only into its
  // sandbox; its parent (every round's) is hidden.
  std::filesystem::path folder;
  std::filesystem::path hidden_parent;
  std::vector<RoundForward> forwards;
  // The proxy's bridge; HTTPS_PROXY and HTTP_PROXY name its port.
  std::optional<RoundForward> proxy;
  // The bridge program as the sandbox finds it: the daemon's own
  // (quillmoor_round_bridge), or socat (a file named "socat").
  std::filesystem::path bridge;
  // The daemon's listeners of this round: they close with the last copy.
  std::shared_ptr<void> doors;
  // Called once the session has ended: what is left of its doors goes. A
  // daemon that stops leaves them, for the next one to open again.
  std::function<void()> retire;
};

using RoundNetworkOpener = std::function<Result<RoundNetwork>(std::string_view session, AgentHome agent)>;

// Set by the daemon once its API serves; an empty one takes it back.
void set_round_network_opener(RoundNetworkOpener opener);

// The sessions alive now, or none when they cannot be listed: the doors of
// ended sessions close when another round opens its own. Set by the daemon
// beside the opener (it knows the multiplexer); without one nothing closes.
using LiveSessionsLister = std::function<std::optional<std::vector<std::string>>()>;
void set_round_sessions_lister(LiveSessionsLister lister);

// The round's network, opened by the daemon; a network with nothing in it
// when no daemon runs in this process. The daemon's doors for `session`
// stay open while its session lives (or until forget_round_network), and
// open again at the same place for a session that outlived its daemon.
Result<RoundNetwork> open_round_network(std::string_view session, AgentHome agent);
void forget_round_network(std::string_view session);

// The plan's part of it: a network namespace of its own, the round's
// sockets' folder read-only (every other round's hidden), the proxy's
// variables, and Unix sockets let through the filter (the bridges need
// them; only what is bound in is there to reach).
void add_round_network(platform::SandboxPlan& plan, const RoundNetwork& net);

// `command` started after the bridges listen. With the daemon's bridge
// program: that program, which listens on every port, starts the bridges in
// a child of its own and becomes the command. With socat: /bin/sh starts
// each bridge in the background, waits until every port listens in the
// sandbox's own network (at most a few seconds, else it ends with a
// message), then replaces itself with the command.
std::vector<std::string> with_round_bridges(const RoundNetwork& net, const std::vector<std::string>& command);

}  // namespace qm::agents
