#include "core-lib/integrations/agents/round_progress.h"

#include <gtest/gtest.h>

namespace qm::agents {
namespace {

class ListingHost : public SessionHost {
 public:
  explicit ListingHost(Result<std::vector<std::string>> listed) : listed_(std::move(listed)) {}
  std::string name() const override { return "listing"; }
  Result<std::string> start_session(std::string_view, const SessionRequest&) override { return fail("no"); }
  Result<std::vector<std::string>> list_sessions() override { return listed_; }
  Result<std::vector<std::string>> list_round_sessions() override { return listed_; }
  SendOutcome send_text(std::string_view, std::string_view) override { return Failed{Error("no")}; }
  Result<void> kill_session(std::string_view) override { return fail("no"); }
  Result<std::string> capture_pane(std::string_view) override { return fail("no pane"); }

 private:
  Result<std::vector<std::string>> listed_;
};

TEST(RoundProgress, SectionWhenNothingRunsOrTheListingFails) {
  ListingHost idle(std::vector<std::string>{});
  EXPECT_EQ(round_progress_text(idle), "Progress\nNothing is running.\n");
  ListingHost broken(fail("tmux: no server running"));
  EXPECT_EQ(round_progress_text(broken), "Progress\n(could not list the rounds: tmux: no server running)\n");
}

TEST(RoundProgress, RowsCutMessagesAndSayWhenNoTranscriptIsFound) {
  json::Value rounds = json::Value::object();
  rounds["sessions"] = json::Value::array();
  rounds["parsed"] = json::Value::array();
  rounds["progress"] = json::Value::array();
  using Text = std::optional<std::string>;
  auto value = [](const Text& t) { return t ? json::Value(*t) : json::Value(); };
  auto add = [&](std::string name, Text cadence, Text map, Text now, bool transcript, std::vector<std::string> texts) {
    rounds["sessions"].push_back(name);
    json::Value parsed = json::Value::object();
    parsed["session"] = name;
    parsed["cadence"] = value(cadence);
    parsed["map"] = value(map);
    rounds["parsed"].push_back(std::move(parsed));
    json::Value progress = json::Value::object();
    progress["session"] = name;
    progress["now"] = value(now);
    progress["transcript"] = transcript;
    progress["recent"] = json::Value::array();
    for (std::string& text : texts) {
      json::Value message = json::Value::object();
      message["kind"] = "said";
      message["text"] = std::move(text);
      progress["recent"].push_back(std::move(message));
    }
    rounds["progress"].push_back(std::move(progress));
  };
  add("tf-dreamer-weekly-x", "weekly", std::nullopt, "Reading notes", true, {"Looked at the week", "Ünïcode-long"});
  add("tf-dreamer-growth-round--shop-y", "growth-round", "shop", std::nullopt, false, {});
  add("other", std::nullopt, std::nullopt, std::nullopt, true, {});

  const auto rows = round_progress_model(rounds, 4);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].messages, (std::vector<std::string>{"Look", "Ünïc"}));
  EXPECT_EQ(round_progress_lines(rows),
            "Progress\n"
            "\ntf-dreamer-weekly-x (weekly)\n  Now: Reading notes\n  Last messages:\n  - Look\n  - Ünïc\n"
            "\ntf-dreamer-growth-round--shop-y (growth-round \u00b7 shop)\n  No transcript found\n"
            "\nother\n  Last messages:\n");
}

}  // namespace
}  // namespace qm::agents
