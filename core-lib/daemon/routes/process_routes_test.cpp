#include "core-lib/daemon/routes/process_routes.h"

#include <gtest/gtest.h>

#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/workers/worker_gate.h"

namespace qm::daemon {
namespace {

using testing::ServedDaemon;
using ProcessRoutes = ServedDaemon;

TEST_F(ProcessRoutes, StopAndStartFlipTheFlagAndGateOnceEachAnnounceItAndSaveTheChoice) {
  state_->workers_running.store(true);
  struct Step {
    const char* route;
    const char* reply;
    bool running;
    const char* event;  // empty: none published
  };
  const Step steps[] = {
      {"/process/start", R"({"error":"Workers already running","ok":false})", true, ""},
      {"/process/stop", R"({"message":"Workers stopping","ok":true})", false, "daemon-workers-stopping {}"},
      {"/process/stop", R"({"error":"Workers not running","ok":false})", false, ""},
      {"/process/start", R"({"message":"Workers starting","ok":true})", true, "daemon-workers-starting {}"},
  };
  for (const Step& step : steps) {
    const http::ClientReply reply = post(step.route);
    EXPECT_EQ(reply.status, 200u) << step.route;
    EXPECT_EQ(reply.body, step.reply) << step.route;
    EXPECT_EQ(state_->workers_running.load(), step.running) << step.route;
    EXPECT_EQ(state_->worker_gate->is_open(), step.running) << step.route;
    EXPECT_EQ(workers_saved_stopped(), !step.running) << step.route;
    const std::vector<std::string> published = events();
    EXPECT_EQ(published,
              std::string(step.event).empty() ? std::vector<std::string>{} : std::vector<std::string>{step.event})
        << step.route;
    if (!step.running) {
      const std::string status = get("/status").body;
      EXPECT_NE(status.find("\"workers_running\":false"), std::string::npos) << status;
    }
  }
  EXPECT_EQ(workers_stopped_file(), vault_ / ".tallyfern" / "workers-stopped");
}

}  // namespace
}  // namespace qm::daemon
