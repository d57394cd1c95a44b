// The daemon's own work routes on the real program: the workers' stop and
// start as /status shows them and across a restart, and the index rebuild
// with its progress, its refusal of a second one and a kill in the middle.
#include "daemon-program/daemon_process_fixture.h"

namespace daemon_process {
namespace {

class WorkRoutes : public OnboardedVault {
 protected:
  bool status_says(const std::string& text) { return call("GET", "/status").body.find(text) != std::string::npos; }
  void start_and_wait(std::size_t i) {
    start({}, std::nullopt, fast_);
    ASSERT_TRUE(eventually([&] { return listening(i) && has(i, "background workers"); }, 120s)) << err(i);
  }
  void stop_daemon(std::size_t i) {
    ::kill(started_[i], SIGTERM);
    EXPECT_GE(wait_exit(started_[i]), 0);
  }
};

TEST_F(WorkRoutes, WorkersStopAndStartThroughTheirRoutesAndAStopOutlivesARestart) {
  write_config(true);
  write_notes(2);
  start_and_wait(0);
  EXPECT_TRUE(status_says("\"workers_running\":true"));
  EXPECT_EQ(call("POST", "/process/start").body, R"({"error":"Workers already running","ok":false})");
  EXPECT_EQ(call("POST", "/process/stop").body, R"({"message":"Workers stopping","ok":true})");
  EXPECT_TRUE(status_says("\"workers_running\":false"));
  EXPECT_EQ(call("POST", "/process/stop").body, R"({"error":"Workers not running","ok":false})");
  stop_daemon(0);

  start_and_wait(1);
  EXPECT_TRUE(has(1, "held stopped")) << err(1);
  EXPECT_TRUE(status_says("\"workers_running\":false"));
  EXPECT_EQ(call("POST", "/process/start").body, R"({"message":"Workers starting","ok":true})");
  EXPECT_TRUE(status_says("\"workers_running\":true"));
  stop_daemon(1);
  start_and_wait(2);
  EXPECT_FALSE(has(2, "held stopped")) << err(2);
  EXPECT_TRUE(status_says("\"workers_running\":true"));
}

TEST_F(WorkRoutes, ARebuildReportsFromStartToEndRefusesASecondAndAKillInTheMiddleIsRebuiltOnTheNextStart) {
  constexpr int kNotes = 6000;
  write_config(true);
  write_notes(kNotes);
  start_and_wait(0);
  ASSERT_EQ(indexed_count(), kNotes);
  OpenRequest progress(port(), "/progress");
  ASSERT_TRUE(eventually([&] { return progress.saw("\r\n\r\n"); })) << progress.read();
  EXPECT_EQ(call("POST", "/index/rebuild").body, R"({"message":"Index rebuild started","ok":true})");
  const qm::http::ClientReply second = call("POST", "/index/rebuild");
  EXPECT_EQ(second.status, 409u);
  EXPECT_EQ(second.body, R"({"error":"An index rebuild is already running","ok":false})");
  ASSERT_TRUE(eventually([&] { return progress.saw("index-rebuild-complete"); }, 120s)) << progress.read();
  const std::string events = progress.read();
  const std::size_t started = events.find("index-rebuild-started");
  const std::size_t waiting = events.find("Waiting for index lock");
  const std::size_t complete = events.find("\"total_items\":" + std::to_string(kNotes));
  ASSERT_NE(started, std::string::npos) << events;
  EXPECT_LT(started, waiting) << events;
  EXPECT_LT(events.find("\"progress_percent\":100"), complete) << events;
  EXPECT_EQ(indexed_count(), kNotes);

  // More notes, a rebuild, and a kill while it runs.
  for (int i = kNotes; i < kNotes + 100; ++i) write_note("p" + std::to_string(i), "U" + std::to_string(i));
  const std::size_t before = progress.read().size();
  EXPECT_EQ(call("POST", "/index/rebuild").status, 200u);
  // Killed once the notes are counted, while they are being read.
  ASSERT_TRUE(eventually([&] {
    return progress.read().find("Found " + std::to_string(kNotes + 100) + " files", before) != std::string::npos;
  })) << progress.read();
  ::kill(started_[0], SIGKILL);
  ::waitpid(started_[0], nullptr, 0);
  EXPECT_GE(indexed_count(), kNotes);  // the index opens, with the old rows or the new
  start_and_wait(1);
  EXPECT_TRUE(has(1, "Indexed " + std::to_string(kNotes + 100) + " items")) << err(1);
  EXPECT_EQ(indexed_count(), kNotes + 100);
}

}  // namespace
}  // namespace daemon_process
