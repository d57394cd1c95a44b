// Answers on question cards through a real daemon, real tmux and the
// stand-in agent, across the daemon's stops: an answer given while no daemon
// runs reaches the round once the daemon is back, and kill -9 of the daemon
// at random moments during twenty deliveries loses none, types none twice
// and leaves every card readable.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "codec/yaml_value.h"
#include "core-lib/daemon/persons_channel.h"
#include "core-lib/services/persons_answer.h"
#include "base/frontmatter.h"
#include "base/rfc3339.h"
#include "daemon-program/testing/daemon_in_tmux.h"
#include "decisions/card_frontmatter.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using decisions::frontmatter_field;
using qm::testing::TempDir;

std::string now_text() { return base::format_rfc3339(base::UtcTime::from(std::chrono::system_clock::now())); }

class AnswersAcrossDaemonStops : public qm::testing::DaemonInTmux {
 protected:
  // A vault whose person is known: without an identity the daemon serves
  // only the set-up wizard and runs no watcher.
  void SetUp() override {
    DaemonInTmux::SetUp();
    std::ofstream(vault_ / ".tallyfern" / "config.json")
        << R"({"onboarding_complete":false,"onboarding_step":0,"selected_assets":[],"photos_permission_granted":false,)"
        << R"("full_disk_access_granted":false,"agent_harness":"claude","active_identity_id":"me","quillmoor_path":")"
        << vault_.string() << R"("})";
    fs::create_directories(questions());
  }

  fs::path questions() const { return vault_ / "Registry" / "me" / "questions"; }

  // An open card as a weekly round writes it.
  fs::path ask(const std::string& slug) {
    fs::create_directories(questions());
    const fs::path card = questions() / (slug + ".md");
    std::ofstream(card) << "---\nentity_type: question\nslug: " << slug << "\nquestion: \"Which account for " << slug
                        << "?\"\nstatus: open\nasked_by: dreamer:weekly\nasked_at: \"" << now_text()
                        << "\"\nurgency: medium\n---\n\n# Question\n\nWhich account for " << slug << "?\n";
    return card;
  }
  // The person's answer, given through the daemon's channel as the
  // application gives it.
  void answer(const fs::path& card, const std::string& words) {
    json::Value request = json::Value::object();
    request["request"] = "answer_card";
    request["card"] = card.stem().string();
    request["answer"] = words;
    auto reply = daemon::ask_persons_channel(request);
    ASSERT_TRUE(reply) << reply.error().display() << daemon_log();
    const json::Value* ok = reply->find("ok");
    ASSERT_TRUE(ok && ok->is_bool() && ok->as_bool()) << json::to_text(*reply);
  }
  void confirm(const fs::path& card) {
    json::Value request = json::Value::object();
    request["request"] = "confirm_answer";
    request["card"] = card.stem().string();
    auto reply = daemon::ask_persons_channel(request);
    ASSERT_TRUE(reply) << reply.error().display() << daemon_log();
    const json::Value* ok = reply->find("ok");
    ASSERT_TRUE(ok && ok->is_bool() && ok->as_bool()) << json::to_text(*reply);
  }
  // The answer written into the card file with no daemon to receive it, as
  // a sync from the phone brings it.
  void write_answer(const fs::path& card, const std::string& words) {
    auto answered = decisions::set_frontmatter_fields(TempDir::read(card), {{"status", "answered"},
                                                                            {"answer", decisions::yaml_quote(words)},
                                                                            {"answered_by", "user"},
                                                                            {"answered_at", "\"" + now_text() + "\""}});
    ASSERT_TRUE(answered);
    const fs::path next = card.string() + ".desk";
    std::ofstream(next) << *answered;
    fs::rename(next, card);
  }

  // A live weekly round of the stand-in agent, started through the daemon.
  void start_weekly_round() {
    const json::Value started = call("POST", "/dreamer/trigger", R"({"cadence":"weekly"})");
    const json::Value* outcome = started.find("outcome");
    ASSERT_TRUE(outcome && outcome->is_string() && outcome->as_string() == "started")
        << json::to_text(started) << daemon_log();
    wait_for_logged("claude", "argv");
  }

  // How often the answer reached a round: typed into it, or in the prompt
  // of a round started for it.
  std::size_t deliveries_of(const std::string& words) {
    const std::string said = "they answered: \"" + words + "\"";
    std::size_t n = 0;
    auto count_in = [&](const std::string& text) {
      for (std::size_t at = text.find(said); at != std::string::npos; at = text.find(said, at + 1)) ++n;
    };
    for (const json::Value& p : logged("claude", "prompt"))
      if (p.is_string()) count_in(p.as_string());
    for (const json::Value& argv : logged("claude", "argv"))
      if (argv.is_array() && !argv.as_array().empty() && argv.as_array().back().is_string())
        count_in(argv.as_array().back().as_string());
    return n;
  }

  bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 180s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return done();
  }

  // A last answer that reaches the round after everything before it: once
  // it is typed, the watcher has looked at every earlier card again.
  void deliver_sentinel() {
    const fs::path card = ask("q-sentinel");
    answer(card, "The sentinel");
    ASSERT_TRUE(eventually([&] { return deliveries_of("The sentinel") == 1; })) << daemon_log();
  }
};

TEST_F(AnswersAcrossDaemonStops, AnAnswerGivenWhileTheDaemonIsStoppedIsDeliveredAfterItStarts) {
  accept_agents();
  start_daemon();
  start_weekly_round();
  const fs::path card = ask("q-rent");
  kill_daemon();

  write_answer(card, "The savings account");
  start_daemon();
  // No receipt: the person confirms it once before any round hears it.
  ASSERT_TRUE(eventually([&] {
    return frontmatter_field(TempDir::read(card), services::kAnswerToConfirmField).has_value();
  })) << TempDir::read(card)
      << daemon_log();
  // The card file names the person; without the receipt, that is only its claim.
  EXPECT_EQ(frontmatter_field(TempDir::read(card), services::kAnswerWriterField),
            "unknown: written into the card file as user, without the person's receipt");
  EXPECT_EQ(deliveries_of("The savings account"), 0u);
  confirm(card);
  ASSERT_TRUE(eventually([&] { return deliveries_of("The savings account") == 1; })) << daemon_log();
  EXPECT_TRUE(eventually([&] { return frontmatter_field(TempDir::read(card), "picked_up_at").has_value(); }))
      << TempDir::read(card);
  deliver_sentinel();
  EXPECT_EQ(deliveries_of("The savings account"), 1u);
}

TEST_F(AnswersAcrossDaemonStops, KillingTheDaemonDuringTwentyDeliveriesLosesNoneAndRepeatsNone) {
  accept_agents();
  start_daemon();
  start_weekly_round();
  std::vector<fs::path> cards;
  for (int i = 1; i <= 20; ++i) cards.push_back(ask(fmt::format("q-{:02}", i)));
  for (int i = 1; i <= 20; ++i) answer(cards[i - 1], fmt::format("Answer {:02}", i));

  // kill -9 at random moments while the answers are carried in.
  std::mt19937 random(20260517);
  std::uniform_int_distribution<int> moment_ms(100, 2500);
  for (int kill = 0; kill < 5; ++kill) {
    std::this_thread::sleep_for(std::chrono::milliseconds(moment_ms(random)));
    kill_daemon();
    start_daemon();
  }

  auto all_delivered = [&] {
    for (int i = 1; i <= 20; ++i)
      if (deliveries_of(fmt::format("Answer {:02}", i)) == 0) return false;
    return true;
  };
  ASSERT_TRUE(eventually(all_delivered, 300s)) << daemon_log();
  deliver_sentinel();
  for (int i = 1; i <= 20; ++i) {
    const std::string words = fmt::format("Answer {:02}", i);
    EXPECT_EQ(deliveries_of(words), 1u) << words;
    const std::string text = TempDir::read(cards[i - 1]);
    auto split = base::split_frontmatter(text);
    ASSERT_TRUE(split) << text;
    EXPECT_TRUE(codec::yaml::read_mapping(split->frontmatter)) << text;
    EXPECT_EQ(frontmatter_field(text, "answer"), words) << text;
    EXPECT_TRUE(frontmatter_field(text, "picked_up_at").has_value()) << text;
  }
}

}  // namespace
}  // namespace qm
