#include "platform/pty.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qm::platform {
namespace {

// Reads until `needle` shows (or the end, or ten seconds).
std::string pty_read_until(PtyReader& reader, std::string_view needle) {
  std::string seen;
  char buffer[256];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen.find(needle) == std::string::npos && std::chrono::steady_clock::now() < until) {
    const std::size_t got = reader.read(buffer, sizeof buffer);
    if (got == 0) break;
    seen.append(buffer, got);
  }
  return seen;
}

TEST(Pty, AProgramSeesItsSizeReadsWhatIsTypedAndItsEndEndsTheOutput) {
  auto pty = open_pty(40, 120);
  ASSERT_TRUE(pty) << pty.error().display();
  auto reader = pty->reader();
  auto writer = pty->writer();
  ASSERT_TRUE(reader && writer);
  auto child = spawn_on_pty(
      *pty, {"sh", {"-c", "stty size; read a; stty size; read b; echo \"got:$b\""}, {{"QM_PTY_TEST", "x y"}}, "/"});
  ASSERT_TRUE(child) << child.error().display();
  EXPECT_NE(pty_read_until(*reader, "40 120").find("40 120"), std::string::npos);
  ASSERT_TRUE(pty->resize(30, 90));
  ASSERT_TRUE(writer->write_all("\n"));
  EXPECT_NE(pty_read_until(*reader, "30 90").find("30 90"), std::string::npos);
  ASSERT_TRUE(writer->write_all("$(echo no) ;x\n"));
  // Typed text is only text: nothing evaluates it.
  EXPECT_NE(pty_read_until(*reader, "got:").find("got:$(echo no) ;x"), std::string::npos);
  // The program ended: the output ends.
  char rest[256];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (reader->read(rest, sizeof rest) != 0 && std::chrono::steady_clock::now() < until) {}
  EXPECT_LT(std::chrono::steady_clock::now(), until);
}

TEST(Pty, AMissingProgramOrFolderFailsAndKillEndsTheOutput) {
  auto pty = open_pty(24, 80);
  ASSERT_TRUE(pty);
  EXPECT_FALSE(spawn_on_pty(*pty, {"qm-no-such-program-here", {}, {}, "/"}));
  EXPECT_FALSE(spawn_on_pty(*pty, {"/bin/sh", {}, {}, "/no/such/folder/here"}));
  auto child = spawn_on_pty(*pty, {"/bin/sh", {"-c", "exec sleep 60"}, {}, "/"});
  ASSERT_TRUE(child) << child.error().display();
  auto reader = pty->reader();
  ASSERT_TRUE(reader);
  (*child)->kill();
  char buffer[64];
  while (reader->read(buffer, sizeof buffer) != 0) {}
  SUCCEED();
}

}  // namespace
}  // namespace qm::platform
