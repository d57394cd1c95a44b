// One blocking request to a server on this machine's loopback address, with
// time limits, for code that must not depend on an async runtime (a watch
// thread that checks whether the runtime still answers).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::platform {

struct LoopbackFailure {
  enum Stage { connect, write, read } stage;
  Error error;
};

// Connects to 127.0.0.1:`port` (within `timeout`), writes all of `request`,
// reads exactly `reply_bytes` bytes (each step within `timeout`) and closes.
std::expected<std::string, LoopbackFailure> loopback_exchange(std::uint16_t port, std::string_view request,
                                                              std::size_t reply_bytes,
                                                              std::chrono::milliseconds timeout);

}  // namespace qm::platform
