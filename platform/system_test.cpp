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

TEST(System, OsVersionText) {
  const std::string release =
      "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
      "ID=debian\nQUOTED='single'\nESCAPED=\"a \\\"b\\\"\"\n";
  EXPECT_EQ(os_release_value(release, "PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(os_release_value(release, "ID"), "debian");
  EXPECT_EQ(os_release_value(release, "QUOTED"), "single");
  EXPECT_EQ(os_release_value(release, "ESCAPED"), "a \"b\"");
  EXPECT_EQ(os_release_value(release, "NAM"), std::nullopt);
  EXPECT_EQ(os_version_text_from("  Debian 12 \n", "12"), "Debian 12");
  EXPECT_EQ(os_version_text_from("   ", " 6.1 "), "6.1");
  EXPECT_EQ(os_version_text_from(std::nullopt, "  "), std::nullopt);
  EXPECT_EQ(os_version_text_from("", std::nullopt), std::nullopt);
  const auto here = os_version_text();
  ASSERT_TRUE(here);
  EXPECT_FALSE(here->empty());
}

}  // namespace
}  // namespace qm::platform
