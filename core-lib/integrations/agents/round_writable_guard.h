// The guard of every program this process starts (platform/program_guard.h),
// told which folders the agent rounds of the configured vault can write
// (round_writable_folders of the fence). Installed once at the start of each
// program of the system; refusals go to the log.
//
//   agents::install_round_writable_guard();
//   platform::Child::spawn(opts);   // refused when opts.program lies in a note folder
#pragma once

namespace qm::agents {

void install_round_writable_guard();

}  // namespace qm::agents
