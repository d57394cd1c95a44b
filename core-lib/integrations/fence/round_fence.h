// The numbers and names of a round's fence, in one place: the doors a round
// finds on its own loopback (each a Unix socket of its own outside, see
// round_network.h), the hosts its proxy lets it reach, what the round's
// programs are told of them, and the limits each round runs under. The
// daemon's side opens the doors from here, the launch lines tell of them
// from here: the two cannot drift apart.
//
//   plan.set_env.emplace_back("NO_PROXY", std::string(kRoundNoProxy));
//   launch.local_base_url = round_local_model_url();   // "http://127.0.0.1:5413"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::agents {

// The loopback address: where each door listens inside a round, and where
// a door to a loopback peer connects outside.
inline constexpr std::string_view kRoundLoopback = "127.0.0.1";
// The proxy's door: the first port from here that no other door takes.
inline constexpr std::uint16_t kRoundProxyPort = 3128;
// The local model's door, at the port its server has outside (the daemon's
// doors hold the two equal).
inline constexpr std::uint16_t kRoundLocalModelPort = 5413;
// What a round's programs reach without the proxy: their own loopback,
// where the doors are.
inline constexpr std::string_view kRoundNoProxy = "127.0.0.1,localhost";

// "http://127.0.0.1:<port>": a door as a round's programs are told of it.
std::string round_door_url(std::uint16_t port);
// The local model's address, as a round's launch line tells it.
std::string round_local_model_url();
// The API hosts of each engine, which a round's proxy lets it reach whatever
// the setting: the model API, and where a sign-in is refreshed.
inline constexpr std::string_view kClaudeApiHosts[] = {"api.anthropic.com", "console.anthropic.com",
                                                       "platform.claude.com", "claude.ai"};
inline constexpr std::string_view kCodexApiHosts[] = {"api.openai.com", "auth.openai.com", "chatgpt.com"};

}  // namespace qm::agents

namespace qm::agents {

// What one round may take of the computer, its own and shared with no
// other program (round_limits.h applies it). Tasks are processes and
// threads alike: the kernel counts both.
inline constexpr std::uint64_t kRoundMostTasks = 4096;
// Of the computer's memory, where a cgroup can hold it: this share.
inline constexpr std::uint64_t kRoundMemoryShareDivisor = 2;
// inotify: at most these, and at most this share of what the computer lets
// one user have, so the daemon's watchers and the person's programs keep
// the rest.
inline constexpr std::uint64_t kRoundMostInotifyInstances = 128;
inline constexpr std::uint64_t kRoundMostInotifyWatches = 65536;
inline constexpr std::uint64_t kRoundInotifyShareDivisor = 4;
// The cgroup folder that holds the rounds' own, one for each round.
inline constexpr std::string_view kRoundsCgroupName = "tallyfern-rounds";

}  // namespace qm::agents
