// What /proc tells about a process: its program, arguments, folder, start
// time, parent and owner, and which process of this user listens on a
// loopback port.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace qm::platform {

struct ProcessFacts {
  int pid = 0;
  int parent_pid = 0;
  unsigned uid = 0;
  char state = '?';  // R, S, D, Z, T ... as /proc/<pid>/stat writes it
  // The program image, without the " (deleted)" that marks a replaced file;
  // none when not readable (another user's process).
  std::optional<std::filesystem::path> image;
  std::vector<std::string> args;  // empty when not readable
  std::optional<std::filesystem::path> folder;
  std::chrono::system_clock::time_point started;
};

// The facts of a live (or zombie) process; fails when it does not exist.
Result<ProcessFacts> process_facts(int pid);

// The process of this user that listens on `port` of a loopback address
// (127.0.0.0/8, ::1, or the wildcard address, which includes loopback), from
// /proc/net/tcp and /proc/net/tcp6. Sockets of other users are never
// answered; none when nobody of this user listens there.
std::optional<int> loopback_port_owner(std::uint16_t port);

}  // namespace qm::platform
