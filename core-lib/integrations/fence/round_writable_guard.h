// The guard of every program this process starts (platform/program_guard.h),
// told which folders the agent rounds of the configured vault can write
// (round_writable_folders of the fence), as the caller's record says them.
// Installed once at the start of each program of the system; refusals go to
// the log.
//
//   agents::install_round_writable_guard(agents::configured_round_writable());
//   platform::Child::spawn(opts);   // refused when opts.program lies in a note folder
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qm::agents {

// What the guard asks of the settings and of the sandbox: the vault the
// settings name now (empty for none; asked at every start of a program, so
// cheap), and every folder a round on that vault can write.
struct RoundWritable {
  std::function<std::string()> configured_vault;
  std::function<std::vector<std::filesystem::path>(const std::filesystem::path& vault)> folders;
};

void install_round_writable_guard(RoundWritable writable);

}  // namespace qm::agents
