// What a test's own bubblewrap sandbox shows of this machine: the system's
// programs and libraries, read-only, as a round's sandbox shows them
// (platform::system_grants), and then only the folders the test binds
// itself; never the whole machine ("--ro-bind / /"). bubblewrap walks
// every mount below what it binds as it starts, and one that goes away
// meanwhile (another test's, its folder removed) fails that start.
//
//   std::vector<std::string> args = {"--unshare-user", "--unshare-pid"};
//   add_system_view(args);
//   args.insert(args.end(), {"--bind", dir, dir, "--", "/bin/sh", "-c", script});
#pragma once

#include <string>
#include <vector>

#include "platform/sandbox.h"

namespace qm::testing {

inline void add_system_view(std::vector<std::string>& args) {
  const platform::SystemGrants grants = platform::system_grants();
  args.insert(args.end(), grants.args.begin(), grants.args.end());
}

}  // namespace qm::testing
