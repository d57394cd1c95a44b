// A child program whose output is read as it comes rather than whole: its
// standard output reaches the caller piece by piece (at most 64 KiB at a
// time), so output of any size costs the caller only what it keeps.
//
//   auto run = run_streamed(options, std::chrono::minutes(10), [&](std::string_view piece) {
//     return parser.feed(piece);   // false: enough, the child is stopped
//   });
//
// Rules a caller must know: standard input is closed (the null device);
// standard error is kept up to `most_err_bytes` (the rest is read and
// dropped, so the child never blocks on it); blocking.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/child_process.h"
#include "platform/error.h"

namespace qm::platform {

struct StreamedRun {
  ExitStatus status;
  std::string err;         // the start of standard error
  bool timed_out = false;  // the time limit passed and the child was killed
  bool stopped = false;    // the reader answered false and the child was killed
};

// Runs `options.program` to its end, or until `on_out` answers false or
// `time_limit` passes (the child is then killed). Fails only when the child
// cannot be started.
Result<StreamedRun> run_streamed(SpawnOptions options, std::chrono::milliseconds time_limit,
                                 const std::function<bool(std::string_view)>& on_out,
                                 std::size_t most_err_bytes = std::size_t{64} << 10);

}  // namespace qm::platform
