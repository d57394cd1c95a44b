// The daemon's side of each round's own network: for every round, a private
// folder of Unix sockets that only its sandbox sees, each served here:
//   daemon.sock      the API, every request marked as this round's;
//   proxy.sock       the allowlisting proxy (round_proxy.h): the engine's
//                    API hosts and the hosts of the setting
//                    `round_proxy_hosts`;
//   port-<P>.sock    the loopback peers a round may use, forwarded to
//                    127.0.0.1:<P>: the model servers (round_model_ports in
//                    round_doors.cpp), and the automation browser's port
//                    only once the person accepted the hand-over (and only
//                    while this account's own browser listens there).
// The desktop's own endpoints are never among them. The folder is named
// after the session and outlives the daemon while the session lives.
//
//   RoundDoorsServed doors(*started.server, started.port);   // while the API serves
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/daemon/round_proxy.h"
#include "core-lib/integrations/fence/round_network.h"
#include "platform/error.h"

namespace qm::http {
class Server;
}

namespace qm::daemon {

// The API hosts of each engine (round_fence.h), which a round reaches
// whatever the setting.
std::vector<std::string> engine_api_hosts(agents::AgentHome agent);

// A listener on a Unix socket that hands each connection of this user to
// `serve` on a thread of its own; the socket's file goes with it, and its
// open connections are ended when it is destroyed.
class UnixDoor {
 public:
  static Result<std::unique_ptr<UnixDoor>> open(const std::filesystem::path& path, std::function<void(int fd)> serve);
  ~UnixDoor();
  UnixDoor(const UnixDoor&) = delete;
  UnixDoor& operator=(const UnixDoor&) = delete;

  struct State;

 private:
  explicit UnixDoor(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// A loopback port a round may reach, and whether a connection may go there
// now (none: always).
struct LoopbackPeer {
  std::uint16_t port = 0;
  std::function<bool()> may_connect;
};

struct RoundDoorSettings {
  std::uint16_t daemon_port = 0;
  // Where every round's folder is made; the user's temporary folder unless given.
  std::optional<std::filesystem::path> parent;
  // The loopback peers forwarded besides the daemon, asked at each round's start.
  std::function<std::vector<LoopbackPeer>()> loopback_peers;
  // The hosts of the setting.
  std::function<std::vector<std::string>()> extra_hosts;
  std::function<bool(std::string_view literal)> address_allowed = address_is_public;
  // The bridge program the sandbox runs, unless given: quillmoor_round_bridge
  // beside the running program, else socat from the search path.
  std::optional<std::filesystem::path> bridge;
};

// The daemon's opener of rounds' networks over `server`.
agents::RoundNetworkOpener round_network_opener(http::Server& server, RoundDoorSettings settings);

// The settings the daemon runs with: the configuration's hosts, Ollama's
// port, the local model's, the automation browser's once accepted.
RoundDoorSettings daemon_round_door_settings(std::uint16_t daemon_port);

// Opens again the doors of the rounds in `live` (the sessions as listed at
// `listed_at`) whose folders a daemon before left, and removes the folders
// of the rest; a folder marked since `listed_at` is left as it is.
void reopen_round_doors(const RoundDoorSettings& settings, const std::vector<std::string>& live,
                        std::filesystem::file_time_type listed_at);

// Sets the daemon's opener for as long as it lives, and opens the doors of
// the rounds that outlived the daemon before.
class RoundDoorsServed {
 public:
  RoundDoorsServed(http::Server& server, std::uint16_t daemon_port);
  ~RoundDoorsServed();
  RoundDoorsServed(const RoundDoorsServed&) = delete;
  RoundDoorsServed& operator=(const RoundDoorsServed&) = delete;
};

}  // namespace qm::daemon
