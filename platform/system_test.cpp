#include "platform/system.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qm::platform {
namespace {

TEST(System, ProcessLiveness) {
  EXPECT_TRUE(process_is_running(current_process_id()));
  // pid 1 always exists; for a non-root user kill answers EPERM.
  EXPECT_TRUE(process_is_running(1));
  // Process groups and impossible ids are never "running".
  EXPECT_FALSE(process_is_running(0));
  EXPECT_FALSE(process_is_running(-1));
  EXPECT_FALSE(process_is_running(std::int64_t{1} << 40));

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  EXPECT_TRUE(process_is_running(child));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(process_is_running(child));
}

TEST(System, HostNameAndMemory) {
  auto name = host_name();
  ASSERT_TRUE(name) << name.error().display();
  char expected[256] = {};
  ::gethostname(expected, sizeof expected - 1);
  EXPECT_EQ(*name, expected);

  auto bytes = total_memory_bytes();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_GT(*bytes, std::uint64_t{64} << 20);
}

}  // namespace
}  // namespace qm::platform
