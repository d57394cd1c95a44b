// Loading the SwiftLM sidecar into the daemon state and watching it warm up:
// ensure_swiftlm_loaded starts SwiftLM on port 5413 with vision serving on
// when the state holds none, marks it warming and in use, and leaves a
// warm-up task to announce "swiftlm-ready" once its health check answers.
//
//   if (auto loaded = co_await ensure_swiftlm_loaded(state, "mlx-community/Qwen2-VL"); !loaded)
//     log::warn(..., loaded.error().display());
//
// The warm-up (payload {"port", "model"}) and the readiness watch (payload
// {"port", "mode"}) poll GET /health on 127.0.0.1 and end in one of three
// ways: ready (warming cleared, last use set to now, the event published),
// deadline passed (warming cleared, no event) or daemon shutting down
// (nothing touched). Nothing is logged on any of those paths.
//
// (Included by Asio .cpp files only: it brings in Asio's awaitable.)
// Rules: the health checks run on the blocking pool; the slot's lock is held
// only around the start and the store.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core-lib/daemon/state/daemon_state.h"
#include "platform/error.h"

namespace qm::daemon {

// The watch's deadline, its pause between health checks and each check's
// time-out; the defaults are the daemon's, tests give short ones.
struct SwiftLmWatchTimes {
  std::chrono::milliseconds deadline{300000};
  std::chrono::milliseconds pause{2000};
  std::chrono::milliseconds request_timeout{2000};
};

// Starts SwiftLM when the state holds none; fails with "SwiftLM binary not
// bundled in this build" or "SwiftLM spawn failed: {error}".
boost::asio::awaitable<Result<void>> ensure_swiftlm_loaded(std::shared_ptr<DaemonState> state, std::string model);
// The same with the program already looked for (none: not found) and the
// warm-up's times.
boost::asio::awaitable<Result<void>> ensure_swiftlm_loaded_from(std::shared_ptr<DaemonState> state,
                                                                std::optional<std::filesystem::path> program,
                                                                std::string model, SwiftLmWatchTimes times = {});

// The warm-up after a load: "swiftlm-ready" {"port", "model"}.
boost::asio::awaitable<void> swiftlm_warm_up(std::shared_ptr<DaemonState> state, std::uint16_t port, std::string model,
                                             SwiftLmWatchTimes times = {});
// The readiness watch of a restarted sidecar: "swiftlm-ready" {"port", "mode"}.
boost::asio::awaitable<void> await_swiftlm_ready(std::shared_ptr<DaemonState> state, std::string mode,
                                                 std::uint16_t port, SwiftLmWatchTimes times = {});

}  // namespace qm::daemon
