// The questions watcher against real tmux and the stand-in agent: answers
// reach a live round once, revive a round that ended, survive a watcher
// restart, and come back through recovery when the run that took them died.
#include "core-lib/workers/questions/questions_watcher.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/rounds/launcher.h"
#include "core-lib/integrations/rounds/testing/round_fixture.h"
#include "codec/json_writer.h"
#include "core-lib/services/persons_answer.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "decisions/card_frontmatter.h"

namespace qm::workers::questions {
namespace {

namespace fs = std::filesystem;
using decisions::frontmatter_field;
using qm::testing::TempDir;

std::string now_text(std::chrono::seconds ago = std::chrono::seconds(0)) {
  return utc_seconds_text(std::chrono::system_clock::now() - ago);
}

class WatcherTmux : public qm::rounds::testing::RoundTest {
 protected:
  WatcherOptions options() {
    WatcherOptions o{.registry = vault_ / "Registry"};
    o.emit = [this](std::string_view event, json::Value payload) {
      std::lock_guard lock(events_lock_);
      events_.emplace_back(std::string(event), json::to_text(payload));
    };
    o.find_agent = [] { return std::optional<std::string>(standin("claude")); };
    o.sweeper_done = [] { return false; };
    o.slow_duties = false;
    return o;
  }
  // A card the person answered through their channel.
  fs::path answered_card(std::string_view slug, std::string_view answer, std::string_view extra = "") {
    const fs::path card =
        tmp_.write("vault/Registry/me/questions/" + std::string(slug) + ".md",
                   "---\nentity_type: question\nslug: " + std::string(slug) +
                       "\nquestion: \"Which account pays the rent?\"\nstatus: open\nasked_by: dreamer:weekly\n"
                       "asked_at: " +
                       now_text(std::chrono::seconds(600)) + "\nurgency: medium\n" + std::string(extra) +
                       "---\n\n# Question\n\nWhich account pays the rent?\n");
    // Each call writes the card answered anew: the last call's receipt is not of it.
    services::forget_answer_receipt(vault_, slug);
    auto recorded = services::record_persons_answer(vault_, card, answer, std::nullopt);
    EXPECT_TRUE(recorded) << recorded.error().display();
    return card;
  }
  std::string live_round() {
    auto said =
        qm::rounds::spawn_dreamer_session({.vault = vault_, .agent_program = standin("claude"), .cadence = "weekly"});
    EXPECT_TRUE(said) << (said ? "" : said.error().display());
    const std::string name = said ? said->session : std::string();
    wait_for_logged("claude", "argv");
    return name;
  }
  std::vector<std::string> typed_answers() {
    std::vector<std::string> out;
    for (const json::Value& p : logged("claude", "prompt"))
      if (p.is_string() && p.as_string().find("[Answer received from the user]") != std::string::npos)
        out.push_back(p.as_string());
    return out;
  }
  // The prompts of rounds the stand-in was started with.
  std::vector<std::string> started_prompts() {
    std::vector<std::string> out;
    for (const json::Value& argv : logged("claude", "argv"))
      if (argv.is_array() && !argv.as_array().empty()) out.push_back(argv.as_array().back().as_string());
    return out;
  }
  template <class F>
  bool eventually(F done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
  }

  std::mutex events_lock_;
  std::vector<std::pair<std::string, std::string>> events_;
};

TEST_F(WatcherTmux, AnAnswerReachesTheLiveRoundExactlyOnce) {
  const std::string session = live_round();
  QuestionsWatcher watcher(options());
  watcher.pass();  // the first pass sees the existing cards
  const fs::path card = answered_card("q-rent", "The savings account");
  // A later save of the card counts as a change even within the same second.
  for (int i = 0; i < 3; ++i) {
    fs::last_write_time(card, fs::file_time_type::clock::now() + std::chrono::seconds(i + 1));
    watcher.pass();
  }
  ASSERT_TRUE(eventually([&] { return !typed_answers().empty(); })) << "the answer was never typed";
  watcher.pass();
  const auto typed = typed_answers();
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0],
            "[Answer received from the user] You asked: \"Which account pays the rent?\" \u2014 they answered: \"The "
            "savings account\". Continue the workflow using this answer (update the live UI as you go). Tell them the "
            "OUTCOME, not your intention: if something they asked for could not be done, say so on a new question "
            "card. A failure written only to a log file is never seen, and \"I'm sending it now\" with nothing after "
            "it reads as done.");
  const std::string text = TempDir::read(card);
  EXPECT_EQ(frontmatter_field(text, "taken_by_run"), session) << text;
  EXPECT_EQ(frontmatter_field(text, "picked_up_by"), session);
  EXPECT_TRUE(frontmatter_field(text, "picked_up_at"));

  // A restarted watcher does not type it again.
  QuestionsWatcher again(options());
  again.pass();
  EXPECT_EQ(typed_answers().size(), 1u);

  // Nor when a stop came between the Enter and the stamp: the card names the
  // session it was typed into, and the agent's own log shows the answer.
  answered_card("q-rent", "The savings account", "typing_into: \"" + session + "\"\n");
  QuestionsWatcher restarted(options());
  restarted.pass();
  EXPECT_EQ(typed_answers().size(), 1u);
  EXPECT_EQ(frontmatter_field(TempDir::read(card), "picked_up_by"), session);
}

TEST_F(WatcherTmux, AnAnswerForAnEndedRoundStartsItAgainWithTheAnswer) {
  const fs::path card = answered_card("q-rent", "The savings account");
  {
    QuestionsWatcher watcher(options());
    watcher.pass();
    watcher.join_revives();
    watcher.pass();
  }
  const auto prompts = started_prompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_NE(prompts[0].find("You were started because the person answered a question; their answer is below and is "
                            "their instruction for this run.\n\n[Answer received from the user] You asked: \"Which "
                            "account pays the rent?\""),
            std::string::npos)
      << prompts[0];
  const std::string text = TempDir::read(card);
  const auto run = frontmatter_field(text, "taken_by_run");
  ASSERT_TRUE(run) << text;
  EXPECT_TRUE(run->starts_with("tf-dreamer-weekly-"));
  EXPECT_TRUE(frontmatter_field(text, "picked_up_at"));
  EXPECT_TRUE(typed_answers().empty()) << "the answer came with the prompt, not typed again";
  std::lock_guard lock(events_lock_);
  EXPECT_NE(std::find(events_.begin(), events_.end(),
                      std::pair<std::string, std::string>{"dreamer-trigger-started",
                                                          R"({"cadence":"weekly","reason":"answer-revive"})"}),
            events_.end());
}

TEST_F(WatcherTmux, ARoundThatCannotStartKeepsItsAnswerForTheNextWindow) {
  // The person has not accepted that agents work for them: the launcher refuses.
  fs::remove(services::acceptance_record_path(vault_));
  const fs::path card = answered_card("q-rent", "The savings account");
  QuestionsWatcher watcher(options());
  watcher.pass();
  watcher.join_revives();
  watcher.pass();
  EXPECT_TRUE(started_prompts().empty());
  const std::string text = TempDir::read(card);
  EXPECT_EQ(frontmatter_field(text, "picked_up_at"), std::nullopt) << text;
  EXPECT_EQ(frontmatter_field(text, "taken_by_run"), std::nullopt);
}

TEST_F(WatcherTmux, AnAnswerWhoseRunDiedIsHandedToANewRun) {
  const fs::path card =
      answered_card("q-rent", "The savings account",
                    "picked_up_at: \"" + now_text() + "\"\ntaken_by_run: \"tf-dreamer-weekly-" +
                        agents::vault_tag(vault_.string()) + "-100\"\ntaken_on: \"" + base::machine_name() + "\"\n");
  auto o = options();
  o.sweeper_done = [] { return true; };
  QuestionsWatcher watcher(o);
  watcher.pass();
  watcher.join_revives();
  const auto prompts = started_prompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_NE(prompts[0].find("they answered: \"The savings account\""), std::string::npos) << prompts[0];
  const std::string text = TempDir::read(card);
  EXPECT_EQ(frontmatter_field(text, "recovery_attempts"), "1") << text;
  const auto run = frontmatter_field(text, "taken_by_run");
  ASSERT_TRUE(run);
  EXPECT_NE(*run, "tf-dreamer-weekly-" + agents::vault_tag(vault_.string()) + "-100") << "the new run took it";
}

}  // namespace
}  // namespace qm::workers::questions
