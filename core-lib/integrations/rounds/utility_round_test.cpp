// The utility round with real tmux and the stand-in agent, on a clock the
// test moves.
#include "core-lib/integrations/rounds/utility_round.h"

#include <gtest/gtest.h>

#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/round_start.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/rounds/testing/round_fixture.h"
#include "core-lib/services/consent/consent_gate.h"

namespace qm::rounds {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Utility : public testing::RoundTest {
 protected:
  UtilityRound round() {
    return UtilityRound(
        {.vault = vault_,
         .agent_program = standin("claude"),
         .emit = [this](std::string_view e, json::Value p) { events_.emplace_back(e, json::to_text(p)); },
         .system_clock = [] { return std::chrono::system_clock::time_point(1772438400s); },
         .steady_clock = [this] { return steady_; }});
  }
  std::chrono::steady_clock::time_point steady_{};
  std::vector<std::pair<std::string, std::string>> events_;
};

TEST_F(Utility, StartsHourlyNeverBesideALiveOne) {
  auto r = round();
  ASSERT_EQ(r.tick(), UtilityTick::started);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0], (std::pair<std::string, std::string>{"utility-cron-started", "{}"}));
  EXPECT_EQ(events_[1].first, "utility-cron-spawned");
  const std::string name = events_[1].second.substr(1, events_[1].second.size() - 2);
  EXPECT_EQ(name,
            "tf-utility-1772438400-" + agents::vault_tag(vault_.string()) + "-" + name.substr(name.rfind('-') + 1));
  EXPECT_TRUE(agents::is_own_session_name(name));

  const std::string prompt = wait_for_logged("claude", "argv").at(0).as_array().back().as_string();
  EXPECT_EQ(prompt, agents::round_prompt(utility_round_prompt("2026-03-02T08:00:00+00:00", vault_.string()),
                                         agents::session_done_marker_path(name)));
  EXPECT_TRUE(
      prompt.starts_with("It is 2026-03-02T08:00:00+00:00.\n\nYou are running as the Quillmoor *utility* cron"));
  EXPECT_NE(prompt.find("### The app's tools"), std::string::npos);
  EXPECT_EQ(prompt.find("### Question attribution"), std::string::npos);

  steady_ += 3599s;
  EXPECT_EQ(r.tick(), UtilityTick::too_soon);
  steady_ += 1s;
  EXPECT_EQ(r.tick(), UtilityTick::live) << "the first pass is still running";
  tmux({"kill-session", "-t", "=" + name});
  EXPECT_EQ(r.tick(), UtilityTick::started);
  EXPECT_EQ(events_.size(), 4u);
}

TEST_F(Utility, FailuresAreRetriedAtTheNextTick) {
  fs::remove(claude_state_file());  // the agent's own first-run setup is not done
  auto r = round();
  EXPECT_EQ(r.tick(), UtilityTick::failed);
  EXPECT_FALSE(r.last_run());
  std::ofstream(claude_state_file()) << R"({"hasCompletedOnboarding":true})";
  steady_ += 60s;
  EXPECT_EQ(r.tick(), UtilityTick::started);

  fs::remove(services::acceptance_record_path(vault_));
  auto refused = round();
  EXPECT_EQ(refused.tick(), UtilityTick::refused);
  auto disabled = UtilityRound({.vault = vault_, .agent_program = "x", .enabled = false});
  EXPECT_EQ(disabled.tick(), UtilityTick::disabled);
}

TEST_F(Utility, WithoutTheCodingAgentNothingStartsAndNoConsentIsAsked) {
  UtilityRound r({.vault = vault_,
                  .agent_program = (vault_ / "no-such-agent").string(),
                  .emit = [this](std::string_view e, json::Value p) { events_.emplace_back(e, json::to_text(p)); },
                  .system_clock = nullptr,
                  .steady_clock = [this] { return steady_; }});
  EXPECT_EQ(r.tick(), UtilityTick::no_agent);
  EXPECT_TRUE(events_.empty());
  EXPECT_FALSE(r.last_run());
  std::error_code ec;
  for (fs::recursive_directory_iterator it(vault_, ec), end; !ec && it != end; it.increment(ec))
    EXPECT_NE(it->path().stem(), services::kConsentCardSlug) << it->path();
}

TEST_F(Utility, AnotherEditionsVaultIsLeftAlone) {
  fs::create_directories(tmp_.path() / "cfg");
  fs::copy_file(vault_ / ".tallyfern" / "config.json", tmp_.path() / "cfg" / "config.json");
  fs::remove_all(vault_ / ".tallyfern");
  fs::create_directories(vault_ / ".hearthly");
  env_.set("QM_CONFIG_DIR", (tmp_.path() / "cfg").string());
  config::invalidate_config_cache();
  EXPECT_EQ(round().tick(), UtilityTick::other_edition);
  EXPECT_TRUE(events_.empty());
}

}  // namespace
}  // namespace qm::rounds
