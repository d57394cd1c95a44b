#include "platform/child_stream.h"

#include <gtest/gtest.h>

namespace qm::platform {
namespace {

SpawnOptions shell(std::string line) {
  SpawnOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", std::move(line)};
  return o;
}

TEST(RunStreamed, OutputComesInPiecesErrorIsKeptBoundedAndAReaderCanStop) {
  // 64 MiB of output: read in pieces, none larger than 64 KiB.
  std::size_t bytes = 0, largest = 0;
  auto run = run_streamed(shell("head -c 67108864 /dev/zero; echo oops >&2; exit 3"), std::chrono::seconds(60),
                          [&](std::string_view piece) {
                            bytes += piece.size();
                            largest = std::max(largest, piece.size());
                            return true;
                          });
  ASSERT_TRUE(run) << run.error().display();
  EXPECT_EQ(bytes, std::size_t{64} << 20);
  EXPECT_LE(largest, std::size_t{64} << 10);
  EXPECT_EQ(run->status.code, 3);
  EXPECT_EQ(run->err, "oops\n");

  auto limited = run_streamed(
      shell("head -c 100000 /dev/zero >&2"), std::chrono::seconds(30), [](std::string_view) { return true; }, 10);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->err.size(), 10u);
  EXPECT_TRUE(limited->status.success());

  // A reader that has enough stops a child that would go on for ever.
  auto stopped = run_streamed(shell("exec yes"), std::chrono::seconds(30), [](std::string_view) { return false; });
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->stopped);
  EXPECT_FALSE(stopped->timed_out);

  auto hung =
      run_streamed(shell("exec sleep 30"), std::chrono::milliseconds(200), [](std::string_view) { return true; });
  ASSERT_TRUE(hung);
  EXPECT_TRUE(hung->timed_out);
}

}  // namespace
}  // namespace qm::platform
