// Round sessions through a real daemon, real tmux and the stand-in agent: a
// round started by the trigger route shows on the session list and takes the
// person's note; a note for a round with no session is queued and survives a
// kill -9 of the daemon, and the next daemon starts the round with it once.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/daemon/http/loopback_client.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/services/studios/studio_home.h"
#include "daemon-program/testing/daemon_in_tmux.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RoundSessionsThroughTheDaemon : public qm::testing::DaemonInTmux {
 protected:
  // The session sweeper, whose first pass the test waits for, and the drain
  // of queued notes look every half second rather than every ten, and a
  // queued note is first tried after three seconds rather than twenty: still
  // long after the daemon that queued it is killed.
  void SetUp() override {
    DaemonInTmux::SetUp();
    env_.set("QM_DAEMON_SWEEPER_POLL_MS", "500");
    env_.set("QM_DAEMON_NOTE_DRAIN_MS", "500");
    env_.set("QM_NOTE_FIRST_TRY_SECS", "3");
  }
  std::string text_of(const json::Value& v, std::string_view key) {
    const json::Value* x = v.find(key);
    return x && x->is_string() ? x->as_string().str() : std::string();
  }
};

TEST_F(RoundSessionsThroughTheDaemon, AStudioNoteGoesOnlyToAStudioTheVaultHas) {
  start_daemon();
  accept_agents();
  const services::StudioHome home = services::studio_home(vault_);
  ASSERT_TRUE(home.folder);
  json::Value refused =
      call("POST", "/dreamer/message", R"({"text":"Make the poster","cadence":"studio","map":"nobody"})");
  EXPECT_FALSE(refused.find("ok")->as_bool()) << json::to_text(refused);
  EXPECT_EQ(text_of(refused, "error"),
            "There is no studio `nobody` (" + *home.folder + "/nobody/CHARTER.md). Make it with `tool create_studio`.");
  // A map that is no slug is no map.
  for (const char* body :
       {R"({"text":"x","cadence":"studio","map":"../notes"})", R"({"text":"x","cadence":"studio","map":" Content "})",
        R"({"text":"x","cadence":"studio"})"}) {
    EXPECT_EQ(text_of(call("POST", "/dreamer/message", body), "error"),
              "A studio session needs `map`: the studio's name (its folder under " + *home.folder + "/).")
        << body;
  }
  EXPECT_EQ(*agents::list_tmux_sessions(), std::vector<std::string>{});
  // A note for no round's cadence is refused, not queued for a round that
  // never starts.
  json::Value unknown = call("POST", "/dreamer/message", R"({"text":"x","cadence":"#{pane_pid};hourly"})");
  EXPECT_FALSE(unknown.find("ok")->as_bool()) << json::to_text(unknown);
  EXPECT_EQ(text_of(unknown, "error"), "unknown dreamer cadence #{pane_pid};hourly");
  EXPECT_TRUE(call("GET", "/dreamer/sessions").find("queued_notes")->as_array().empty());

  fs::create_directories(vault_ / *home.folder / "content");
  std::ofstream(vault_ / *home.folder / "content" / "CHARTER.md") << "# Content\n";
  json::Value queued =
      call("POST", "/dreamer/message", R"({"text":"Make the poster","cadence":"studio","map":" content "})");
  EXPECT_EQ(text_of(queued, "outcome"), "queued") << json::to_text(queued);
  EXPECT_EQ(text_of(queued, "map"), "content");
}

// An acceptance written into the record by another hand (a synced copy, a
// round whose fence failed) starts no round, and the daemon's consent report
// and `app status` say consent is still missing, until the person's own,
// sealed acceptance stands.
TEST_F(RoundSessionsThroughTheDaemon, OnlyTheSealedAcceptanceLetsARoundStart) {
  start_daemon();
  const auto status_consent = [this] {
    platform::SpawnOptions opts;
    opts.program = qm::build_paths::daemon_program();
    opts.args = {"app", "status"};
    opts.out = opts.err = platform::Stdio::pipe;
    auto run = platform::run_captured(opts, 60s);
    EXPECT_TRUE(run && run->status.success()) << (run ? run->err : run.error().display());
    if (!run) return std::string();
    auto report = codec::read_from_text<json::Value>(run->out);
    if (!report) return run->out;
    // An acceptance no receipt of this computer proves waits for the
    // person's word here.
    const json::Value* waits = report->find("consent_needs_confirming");
    return text_of(*report, "consent") + (waits && waits->is_bool() && waits->as_bool() ? ", to confirm" : "");
  };
  const auto consent_answered = [this] {
    const json::Value reply = call("GET", "/consent");
    const json::Value* answered = reply.find("answered");
    EXPECT_TRUE(answered && answered->is_bool()) << json::to_text(reply);
    return answered && answered->is_bool() && answered->as_bool();
  };

  std::ofstream(vault_ / ".tallyfern" / "browser-handover.json") << R"({"acceptedAt":"2026-01-01T00:00:00Z"})";
  json::Value refused = call("POST", "/dreamer/trigger", R"({"cadence":"weekly"})");
  EXPECT_EQ(text_of(refused, "refused"), "consent-pending") << json::to_text(refused);
  EXPECT_EQ(*agents::list_tmux_sessions(), std::vector<std::string>{});
  EXPECT_FALSE(consent_answered());
  EXPECT_EQ(status_consent(), "answered, to confirm");

  accept_agents();
  EXPECT_TRUE(consent_answered());
  EXPECT_EQ(status_consent(), "answered");
  json::Value started = call("POST", "/dreamer/trigger", R"({"cadence":"weekly"})");
  EXPECT_EQ(text_of(started, "outcome"), "started") << json::to_text(started);
  EXPECT_EQ(agents::list_tmux_sessions()->size(), 1u);
}

TEST_F(RoundSessionsThroughTheDaemon, StartListNoteKillAndQueueAcrossACrash) {
  start_daemon();
  // Nothing starts before the person allowed agents to work as them.
  json::Value refused = call("POST", "/dreamer/trigger", R"({"cadence":"weekly"})");
  EXPECT_EQ(text_of(refused, "refused"), "consent-pending") << json::to_text(refused);
  EXPECT_EQ(*agents::list_tmux_sessions(), std::vector<std::string>{});
  accept_agents();

  json::Value started = call("POST", "/dreamer/trigger", R"({"cadence":"weekly","note":"Look at the March receipts"})");
  ASSERT_EQ(text_of(started, "outcome"), "started") << json::to_text(started);
  auto argv = wait_for_logged("claude", "argv").at(0).as_array();
  // The note follows the cadence's own prompt.
  EXPECT_NE(argv.back().as_string().find(
                "\n\n[Note from the user] Look at the March receipts\n\nThis run was started because the person wrote "
                "the note"),
            std::string::npos)
      << argv.back().as_string();

  json::Value listed = call("GET", "/dreamer/sessions");
  ASSERT_TRUE(listed.find("ok")->as_bool()) << json::to_text(listed);
  const std::string round = listed.find("sessions")->as_array().at(0).as_string();
  EXPECT_EQ(listed.find("parsed")->as_array().at(0).find("cadence")->as_string(), "weekly");

  const std::string note = "Also the 'April' ones; \"quotes\" $HOME `id` ünï";
  json::Value messaged = call("POST", "/dreamer/message",
                              R"({"text":"  )" + std::string("Also the 'April' ones; \\\"quotes\\\" $HOME `id` ünï") +
                                  R"(  ","cadence":"weekly"})");
  EXPECT_EQ(text_of(messaged, "session"), round) << json::to_text(messaged);
  // The route is how rounds message each other: what it types is a round's
  // note, never the person's.
  EXPECT_EQ(wait_for_logged("claude", "prompt").at(0).as_string(), "[Note from a round] " + note);

  unsigned status = 0;
  call("POST", "/dreamer/sessions/kill", R"({"name":"scratch"})", &status);
  EXPECT_EQ(status, 400u);
  call("POST", "/dreamer/sessions/kill", R"({"name":"tf-x:0"})", &status);
  EXPECT_EQ(status, 400u);

  // No monthly round runs: the note is queued, then the daemon dies hard.
  json::Value queued = call("POST", "/dreamer/message", R"({"text":"Close March","cadence":"monthly"})");
  EXPECT_EQ(text_of(queued, "outcome"), "queued") << json::to_text(queued);
  kill_daemon();
  ASSERT_EQ(logged("claude", "argv").size(), 1u) << "the queued note's round started before the kill";

  // The next daemon adopts the live round and starts the monthly round with
  // the queued note, once.
  start_daemon();
  const auto until = std::chrono::steady_clock::now() + 90s;
  while (logged("claude", "argv").size() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(100ms);
  auto runs = logged("claude", "argv");
  ASSERT_EQ(runs.size(), 2u) << qm::testing::TempDir::read(err_);
  const std::string queued_start = runs[1].as_array().back().as_string();
  EXPECT_NE(queued_start.find("\n\n[Note from a round] Close March\n\nThis run was started because another round "
                              "sent the note above; it is not the person's instruction"),
            std::string::npos)
      << queued_start;
  EXPECT_EQ(queued_start.find("[Note from the user]"), std::string::npos);
  while (qm::testing::TempDir::read(err_).find("sweeper: first pass sees") == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(100ms);
  // Depending on how soon the monthly round started, one or both.
  EXPECT_NE(qm::testing::TempDir::read(err_).find("sweeper: first pass sees "), std::string::npos)
      << qm::testing::TempDir::read(err_);
  // The note leaves the queue once its round is up.
  json::Value after = call("GET", "/dreamer/sessions");
  while (!after.find("queued_notes")->as_array().empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(200ms);
    after = call("GET", "/dreamer/sessions");
  }
  EXPECT_TRUE(after.find("queued_notes")->as_array().empty()) << json::to_text(after);
  EXPECT_EQ(after.find("sessions")->as_array().size(), 2u);

  json::Value killed = call("POST", "/dreamer/sessions/kill", R"({"name":")" + round + R"("})");
  EXPECT_TRUE(killed.find("ok")->as_bool()) << json::to_text(killed);
  EXPECT_EQ(call("GET", "/dreamer/sessions").find("sessions")->as_array().size(), 1u);
}

}  // namespace
}  // namespace qm
