// The SwiftLM sidecar with the stand-in server: where the program is found,
// its memory limit and command line, its log file and output reader, and
// its start and stop.
#include "core-lib/integrations/ollama/swiftlm_sidecar.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "core-lib/integrations/ollama/swiftlm_output.h"
#include "core-lib/runtime/testing/process_events.h"
#include "base/paths.h"
#include "base/testing/log_capture.h"
#include "platform/loopback_listener.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::integrations::ollama {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool eventually(const std::function<bool()>& ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ready();
}

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(SwiftLmMemLimit, FromTheProbesOutput) {
  const struct {
    std::optional<std::string> out;
    std::uint64_t limit;
  } cases[] = {
      {std::to_string(8 * kGiB), 10000},
      {std::to_string(16 * kGiB) + "\n", 10000},
      {std::to_string(24 * kGiB), 11059},
      {std::to_string(32 * kGiB), 14745},
      {"+" + std::to_string(32 * kGiB), 14745},
      {std::to_string(48 * kGiB), 22118},
      {std::to_string(64 * kGiB), 24000},
      {std::to_string(512 * kGiB), 24000},
      {"-1", 10000},
      {"", 10000},
      {"12 GiB", 10000},
      {"99999999999999999999999", 10000},
      {std::nullopt, 10000},
  };
  for (const auto& c : cases) EXPECT_EQ(swiftlm_mem_limit_from_probe(c.out), c.limit) << (c.out ? *c.out : "(not run)");
}

TEST(SwiftLmMemLimit, AskssysctlFoundFirstOnThePath) {
  qm::testing::TempDir dir;
  const fs::path probe = dir.path() / "sysctl";
  // Answers only the question the sidecar asks.
  std::ofstream(probe) << "#!/bin/sh\n[ \"$*\" = \"-n hw.memsize\" ] && echo " << 48 * kGiB << "\n";
  fs::permissions(probe, fs::perms::owner_all);
  qm::testing::ScopedEnv env;
  const char* path = std::getenv("PATH");
  env.set("PATH", dir.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
  EXPECT_EQ(probe_swiftlm_mem_limit(), 22118u);
  env.set("PATH", (dir.path() / "none").string());
  EXPECT_EQ(probe_swiftlm_mem_limit(), 10000u);
}

TEST(SwiftLmCommand, ArgumentsInTheirOrder) {
  EXPECT_EQ(swiftlm_command_args("m", 5413, true, 14745),
            (std::vector<std::string>{"--model", "m", "--host", "127.0.0.1", "--port", "5413", "--vision", "--ctx-size",
                                      "8192", "--mem-limit", "14745"}));
  EXPECT_EQ(swiftlm_command_args("m", 6000, false, 10000),
            (std::vector<std::string>{"--model", "m", "--host", "127.0.0.1", "--port", "6000", "--ctx-size", "8192",
                                      "--mem-limit", "10000"}));
}

TEST(SwiftLmLogPath, UnderHomesLibraryLogs) {
  qm::testing::ScopedEnv env;
  env.set("HOME", "/home/ada");
  EXPECT_EQ(swiftlm_log_path(), fs::path("/home/ada/Library/Logs") / base::app_bundle_id() / "swiftlm-sidecar.log");
  env.unset("HOME");
  EXPECT_EQ(swiftlm_log_path(), fs::path("Library/Logs") / base::app_bundle_id() / "swiftlm-sidecar.log");
}

TEST(SwiftLmLocate, ThePlacesInTheirOrder) {
  qm::testing::TempDir dir;
  const fs::path t = dir.path();
  // Six folders deep: E is t/a/b/c/d/e/f.
  const fs::path e = t / "a/b/c/d/e/f";
  fs::create_directories(e);
  EXPECT_EQ(locate_swiftlm_binary_from(e), std::nullopt);

  // The sixth folder above E is past the walk; the third is inside it.
  touch(t / "binaries/SwiftLM-x86_64-apple-darwin");
  EXPECT_EQ(locate_swiftlm_binary_from(e), std::nullopt);
  touch(t / "a/b/c/binaries/SwiftLM-x86_64-apple-darwin");
  EXPECT_EQ(locate_swiftlm_binary_from(e), t / "a/b/c/binaries/SwiftLM-x86_64-apple-darwin");

  // A folder named like the program, empty, is passed over; with the
  // program inside it wins over the later triple.
  fs::create_directories(t / "a/b/c/binaries/SwiftLM-aarch64-apple-darwin");
  EXPECT_EQ(locate_swiftlm_binary_from(e), t / "a/b/c/binaries/SwiftLM-x86_64-apple-darwin");
  touch(t / "a/b/c/binaries/SwiftLM-aarch64-apple-darwin/SwiftLM");
  EXPECT_EQ(locate_swiftlm_binary_from(e), t / "a/b/c/binaries/SwiftLM-aarch64-apple-darwin/SwiftLM");
  // The macos-app copies of a folder come before its own.
  touch(t / "a/b/c/macos-app/binaries/SwiftLM-x86_64-apple-darwin/SwiftLM");
  EXPECT_EQ(locate_swiftlm_binary_from(e), t / "a/b/c/macos-app/binaries/SwiftLM-x86_64-apple-darwin/SwiftLM");
  // A nearer folder comes first.
  touch(e / "../binaries/SwiftLM-x86_64-apple-darwin");
  EXPECT_EQ(locate_swiftlm_binary_from(e), e.parent_path() / "binaries/SwiftLM-x86_64-apple-darwin");
  // Beside the executable, then the bundle's copy, before any of them.
  touch(e / "SwiftLM");
  EXPECT_EQ(locate_swiftlm_binary_from(e), e / "SwiftLM");
  touch(e / "../Resources/SwiftLM/SwiftLM");
  EXPECT_EQ(locate_swiftlm_binary_from(e), e / ".." / "Resources/SwiftLM/SwiftLM");
}

TEST(SwiftLmLocate, TheBundleCopyOfAnAppComesFirst) {
  qm::testing::TempDir dir;
  const fs::path macos = dir.path() / "X.app/Contents/MacOS";
  touch(macos / "SwiftLM");
  touch(dir.path() / "X.app/Contents/Resources/SwiftLM/SwiftLM");
  EXPECT_EQ(locate_swiftlm_binary_from(macos), macos / ".." / "Resources/SwiftLM/SwiftLM");
}

TEST(SwiftLmOutput, ProgressLinesAndTheLog) {
  qm::testing::ProcessEvents events;
  qm::testing::TempDir dir;
  const fs::path log = dir.path() / "log";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string out =
      "loading\n"
      "[SwiftLM] Download: 45% (1200.5 MB / 2400.0 MB)\r"
      "[SwiftLM] Download: 7% (0 MB / 0 MB)\r"
      "info [SwiftLM] Download: 12% of shards (10 MB / 20 MB)\r\n"
      "[SwiftLM] Download: 50% (1.2.3 MB / 4 MB)\n"
      "last \xff line";
  ASSERT_EQ(::write(fds[1], out.data(), out.size()), static_cast<ssize_t>(out.size()));
  ::close(fds[1]);
  ModelDownloadProgress reporter{"mlx-m", "vlm-swiftlm", 0, 0};
  pump_swiftlm_output(platform::Fd(fds[0]), platform::Fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600)),
                      reporter);
  EXPECT_EQ(slurp(log),
            "loading\n[SwiftLM] Download: 45% (1200.5 MB / 2400.0 MB)\n[SwiftLM] Download: 7% (0 MB / 0 MB)\n"
            "info [SwiftLM] Download: 12% of shards (10 MB / 20 MB)\n[SwiftLM] Download: 50% (1.2.3 MB / 4 MB)\n"
            "last \xef\xbf\xbd line\n");
  EXPECT_EQ(
      events.take(),
      (std::vector<std::string>{
          R"(model-download-progress {"completed":1258815488,"kind":"vlm-swiftlm","model":"mlx-m","percentage":50.020833333333336,"status":"downloading","total":2516582400})",
          R"(model-download-progress {"completed":7,"kind":"vlm-swiftlm","model":"mlx-m","percentage":7.000000000000001,"status":"downloading","total":100})",
          R"(model-download-progress {"completed":10485760,"kind":"vlm-swiftlm","model":"mlx-m","percentage":50.0,"status":"downloading","total":20971520})",
      }));
  // Without a log the lines are still read.
  parse_swiftlm_progress_line(platform::Fd(), reporter, "[SwiftLM] Download: 1% (1 MB / 1 MB)");
  EXPECT_EQ(events.take().size(), 1u);
  // The first count before "%", the last sizes after it.
  parse_swiftlm_progress_line(platform::Fd(), reporter,
                              "[SwiftLM] Download: 3 of 9: 20% (5 MB / 9 MB) (1 MB / 4 MB) (x MB / 2 MB)");
  EXPECT_EQ(
      events.take(),
      (std::vector<std::string>{
          R"(model-download-progress {"completed":1048576,"kind":"vlm-swiftlm","model":"mlx-m","percentage":25.0,"status":"downloading","total":4194304})"}));
  parse_swiftlm_progress_line(platform::Fd(), reporter, "[SwiftLM] Download: (1 MB / 4 MB) 20%");
  EXPECT_TRUE(events.take().empty());
  // A line of a megabyte after the marker is read through, whatever it
  // holds; the reader is a thread of the daemon.
  const std::string mega(1 << 20, 'x');
  for (const std::string& tail :
       {mega, std::string(1 << 20, '9'), std::string(1 << 20, '('), "1%" + std::string(1 << 20, '('),
        "1% (" + std::string(1 << 20, '1') + " MB / 2 MB", mega + " 5% (1 MB / 2 MB)"}) {
    parse_swiftlm_progress_line(platform::Fd(), reporter, "[SwiftLM] Download:" + tail);
  }
  EXPECT_EQ(events.take().size(), 1u);
}

// The stand-in copied beside an executable folder of the test's own, on a
// port free a moment ago; HOME is the test's.
class SwiftLmStart : public ::testing::Test {
 protected:
  SwiftLmStart() {
    env_.set("HOME", (dir_.path() / "home").string());
    env_.set("SWIFTLM_STANDIN_LOG", (dir_.path() / "requests").string());
    fs::create_directories(dir_.path() / "bin");
    fs::copy_file(build_paths::standin_swiftlm(), dir_.path() / "bin/SwiftLM");
  }
  fs::path program() const { return *locate_swiftlm_binary_from(dir_.path() / "bin"); }
  std::string log() const { return slurp(swiftlm_log_path()); }
  static bool alive(std::uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
};

TEST_F(SwiftLmStart, StartsLogsAndStopsOnceEvenWhenAskedTwice) {
  qm::testing::ProcessEvents events;
  qm::testing::LogCapture logs;
  const std::uint16_t port = platform::free_loopback_port();
  SwiftLmSidecar sidecar;
  ASSERT_TRUE(start_swiftlm_sidecar(sidecar, program(), "mlx-m", port, false));
  const auto pid = swiftlm_sidecar_pid(sidecar);
  ASSERT_TRUE(pid);
  const std::string args = "--model mlx-m --host 127.0.0.1 --port " + std::to_string(port) +
                           " --ctx-size 8192 --mem-limit " + std::to_string(probe_swiftlm_mem_limit());
  // Its standard error and its copied output both land in the log.
  ASSERT_TRUE(eventually([&] { return log().find("[SwiftLM] Loading mlx-m\n") != std::string::npos; })) << log();
  EXPECT_NE(log().find("SwiftLM stand-in started with: " + args + "\n"), std::string::npos) << log();
  EXPECT_NE(log().find("[SwiftLM] Download: 50% (1.0 MB / 2.0 MB)\n"), std::string::npos) << log();
  EXPECT_EQ(events.take().size(), 3u);

  // A second start, even on another port, starts nothing.
  ASSERT_TRUE(start_swiftlm_sidecar(sidecar, program(), "other", port + 1, true));
  EXPECT_EQ(swiftlm_sidecar_pid(sidecar), pid);
  ASSERT_TRUE(stop_swiftlm_sidecar(sidecar));
  ASSERT_TRUE(stop_swiftlm_sidecar(sidecar));
  EXPECT_FALSE(alive(*pid));
  EXPECT_EQ(swiftlm_sidecar_pid(sidecar), std::nullopt);
  EXPECT_EQ(logs.texts(), (std::vector<std::string>{
                              "INFO Starting SwiftLM sidecar from: " + program().string() + " (port " +
                                  std::to_string(port) + ", model mlx-m, vision false)",
                              "INFO SwiftLM sidecar started on port " + std::to_string(port) +
                                  " (pid=" + std::to_string(*pid) + ", log=" + swiftlm_log_path().string() + ")",
                              "WARN SwiftLM sidecar already running",
                              "INFO Stopping SwiftLM sidecar",
                              "INFO SwiftLM sidecar stopped",
                          }));
}

TEST_F(SwiftLmStart, ADroppedHandleEndsItsServer) {
  std::optional<std::uint32_t> pid;
  {
    SwiftLmSidecar sidecar;
    ASSERT_TRUE(start_swiftlm_sidecar(sidecar, program(), "mlx-m", platform::free_loopback_port(), true));
    pid = swiftlm_sidecar_pid(sidecar);
    ASSERT_TRUE(pid && alive(*pid));
  }
  EXPECT_FALSE(alive(*pid));
}

TEST_F(SwiftLmStart, FailuresLeaveTheHandleEmpty) {
  SwiftLmSidecar sidecar;
  // A folder in the program's place cannot be started.
  fs::create_directories(dir_.path() / "folder/SwiftLM");
  auto started = start_swiftlm_sidecar(sidecar, dir_.path() / "folder/SwiftLM", "m", 1, true);
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().display().starts_with("Failed to start SwiftLM: ")) << started.error().display();
  EXPECT_EQ(swiftlm_sidecar_pid(sidecar), std::nullopt);
  // A file where the log folder should be: no log, nothing started.
  std::ofstream(dir_.path() / "home-file") << "x";
  env_.set("HOME", (dir_.path() / "home-file").string());
  started = start_swiftlm_sidecar(sidecar, program(), "m", 1, true);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().display(),
            "Failed to open SwiftLM log " + swiftlm_log_path().string() + ": Not a directory (os error 20)");
  EXPECT_EQ(swiftlm_sidecar_pid(sidecar), std::nullopt);
}

}  // namespace
}  // namespace qm::integrations::ollama
