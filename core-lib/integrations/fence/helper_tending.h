// What the daemon's side of the fence does alike for each of its helper
// programs (the keepers, the supervisors of the sandboxes' calls, the
// rounds' launcher): which program runs, and the tending of a helper's
// process once it runs.
//
//   HelperProgram program(kVaultKeeperProgram, HelperProgram::None::stays);
//   program.set(path);  auto chosen = program.get();
//
//   TendedHelper t;  // pid and pidfd held when it is found
//   StopMending mending;  // too_often, first_stop, stopped, going_on: what is said
//   tend_stops(t, mending);  // each look
//
// A helper found stopped (its /proc state: a signal, or traced) is let go
// on (SIGCONT), each look again; found stopped more than kStopsAllowed
// times in kStopsWhile it is taken for one that cannot be kept going and
// killed. Its handle is used for either, never a later process given its id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/child_process.h"

namespace qm::agents {

// The program of a helper: beside the daemon, unless set (tests).
class HelperProgram {
 public:
  // What setting none means: the one beside the daemon again, or none at all.
  enum class None { beside, stays };
  HelperProgram(std::string_view name, None none) : name_(name), none_(none) {}
  std::optional<std::filesystem::path> get() const;
  void set(std::optional<std::filesystem::path> program);

 private:
  std::string_view name_;
  None none_;
  mutable std::mutex lock_;
  bool set_ = false;
  std::optional<std::filesystem::path> program_;
};

// The real path of `path`, or as written (made normal) where it cannot be
// resolved.
std::filesystem::path real_path_of(const std::filesystem::path& path);

// How often a tending looks at its helpers, and how often one may be found
// stopped in a while.
inline constexpr auto kTendEvery = std::chrono::milliseconds(500);
inline constexpr int kStopsAllowed = 3;
inline constexpr auto kStopsWhile = std::chrono::seconds(10);

struct TendedHelper {
  pid_t pid = 0;
  platform::Fd pidfd;
  // When it was found stopped lately, and whether it is taken for stopped.
  std::vector<std::chrono::steady_clock::time_point> stops;
  bool stopped = false;
};

// Whether the process is stopped (by a signal, or traced).
bool process_stopped(pid_t pid);
// Whether the process `pidfd` holds has ended.
bool process_ended(const platform::Fd& pidfd);
// Whether the helper has ended: its handle, or where it has none its id.
bool helper_ended(const TendedHelper& t);
// Signals the helper through its handle where it has one.
void signal_helper(const TendedHelper& t, int signal);

// What a tending says and does as it finds a helper's stops, each before
// the helper is signalled: stopped too often (`times` in kStopsWhile), then
// killed; first found stopped; found stopped (the first time too), then
// let go on; running again after it was.
struct StopMending {
  std::function<void(std::size_t times)> too_often;
  std::function<void()> first_stop;
  std::function<void()> stopped;
  std::function<void()> going_on;
};
void tend_stops(TendedHelper& t, const StopMending& mending);

}  // namespace qm::agents
