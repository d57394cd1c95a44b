// Test support: a writer killed at random moments. Each round forks a child
// that runs `writer` over and over (it never returns), lets it run for a
// random time below `most`, kills it with SIGKILL and then calls `check`
// with the round's number, where the test asserts what a kill may leave
// (the old file or the new one, never an empty or cut-off one).
//
//   qm::testing::kill_rounds(30, std::chrono::milliseconds(20),
//       [&](int i) { (void)write_it(i % 2 ? a : b); },
//       [&](int round) { ASSERT_TRUE(left() == a || left() == b) << round; });
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

namespace qm::testing {

template <class Writer, class Check>
void kill_rounds(int rounds, std::chrono::microseconds most, Writer writer, Check check, unsigned seed = 7) {
  std::mt19937 random(seed);
  for (int round = 0; round < rounds; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) writer(i);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % most.count()));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    check(round);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace qm::testing
