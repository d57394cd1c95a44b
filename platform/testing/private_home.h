// What every test program's private home sets up (private_home.cpp), for
// tests that start programs with an environment of their own making.
#pragma once

#include <string>

namespace qm::testing {

// "QM_DAEMON_PORT=<port>": this test program's default daemon port, to pass
// on to a daemon or command started with a fresh environment.
std::string daemon_port_entry();

}  // namespace qm::testing
