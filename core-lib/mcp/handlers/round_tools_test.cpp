// The round tools that need no daemon: the status line of a round session,
// the end of a run (its completion file and the refusals before it), and
// the wake-ups booked, listed and cancelled in a real vault folder.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

// Tool parameters are written as designated initializers: the members left
// out are the parameters a call does not give.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "codec/json_reader.h"
#include "core-lib/mcp/handlers/round_tools.h"
#include "core-lib/mcp/handlers/run_completion.h"
#include "core-lib/mcp/handlers/testing_answers.h"
#include "core-lib/mcp/handlers/wakeup_tool.h"
#include "decisions/card_frontmatter.h"
#include "core/models/config_codec.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::mcp::handlers {
namespace {

namespace fs = std::filesystem;
using testing::is_error;
using testing::text;

class RoundTools : public ::testing::Test {
 protected:
  RoundTools() {
    env.unset("QM_UNATTENDED_SESSION");
    env.unset("QM_COMPLETION_SENTINEL");
    // No daemon of this vault can be found: the port file lies in this
    // test's own folders.
    env.set("HOME", (dir / "home").string());
    env.set("XDG_DATA_HOME", (dir / "data").string());
    env.set("XDG_CACHE_HOME", (dir / "cache").string());
    fs::create_directories(vault / "Registry");
    server.registry_dir = vault / "Registry";
    server.config_path = dir / "config.json";
    models::AppConfig config = models::default_app_config();
    config.quillmoor_path = vault.string();
    config.active_identity_id = "me";
    EXPECT_TRUE(save_app_config(server.config_path, config));
  }
  void map(const std::string& name, const std::string& text) {
    fs::create_directories(vault / "Notes/lurewell/maps" / name);
    std::ofstream(vault / "Notes/lurewell/maps" / name / "map.md") << text;
  }
  json::Value wakeups(models::ScheduleRoundParams p) {
    ToolAnswer answer = schedule_round(server, p);
    EXPECT_TRUE(answer) << text(answer);
    return answer ? json::parse(text(answer)).value() : json::Value();
  }

  qm::testing::ScopedEnv env;
  qm::testing::TempDir dir;
  fs::path vault = dir / "vault";
  ToolServer server;
};

TEST(RoundSessionLine, SaysWhatEachRoundWorksOn) {
  struct Case {
    std::string session, works_on;
  };
  for (const Case& c : std::vector<Case>{{"tf-dreamer-growth-round-v0a1b2c3d-100", " · every map · "},
                                         {"tf-dreamer-growth-round--rovu-v0a1b2c3d-100", " · map `rovu` · "},
                                         {"tf-dreamer-weekly-v0a1b2c3d-100", " · no map or period · "},
                                         {"tf-dreamer-period-close-2025-03-v0a1b2c3d-100", " · period 2025-03 · "}}) {
    auto line = round_session_line(c.session);
    ASSERT_TRUE(line) << c.session;
    EXPECT_NE(line->find(c.works_on), std::string::npos) << *line;
    EXPECT_TRUE(line->ends_with(" (" + c.session + ")")) << *line;
  }
  EXPECT_FALSE(round_session_line("tf-yours-v0a1b2c3d-100"));
  EXPECT_FALSE(round_session_line("work"));
}

TEST_F(RoundTools, TheRunEndsByCreatingItsFileWithoutTruncatingOrFollowingLinks) {
  EXPECT_EQ(text(signal_run_complete(server)),
            "No QM_COMPLETION_SENTINEL in this session's environment, so there is nothing to signal. This tool only "
            "works inside an app-spawned background session. If your prompt gave you a `touch <path>` fallback, use "
            "that instead.");
  const fs::path fresh = dir / "sessions/a/b/tf-dreamer-weekly-v0a1b2c3d-100.done";
  env.set("QM_COMPLETION_SENTINEL", fresh.string());
  ToolAnswer done = signal_run_complete(server);
  EXPECT_EQ(text(done),
            "Run marked complete; the app will notice on its next sweep.\n(sentinel: " + fresh.string() + ")");
  EXPECT_TRUE(fs::is_regular_file(fresh));

  // Whatever the variable names is never emptied, and a link is not followed.
  const fs::path kept = dir / "precious.txt";
  std::ofstream(kept) << "keep me";
  env.set("QM_COMPLETION_SENTINEL", kept.string());
  EXPECT_FALSE(is_error(signal_run_complete(server)));
  EXPECT_EQ(qm::testing::TempDir::read(kept), "keep me");
  const fs::path link = dir / "link.done";
  const fs::path target = dir / "not-made-through-link";
  fs::create_symlink(target, link);
  env.set("QM_COMPLETION_SENTINEL", link.string());
  ToolAnswer refused = signal_run_complete(server);
  EXPECT_TRUE(is_error(refused));
  EXPECT_TRUE(text(refused).starts_with("Could not write completion sentinel " + link.string() + ": "))
      << text(refused);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(RoundTools, AMapScanDoesNotEndWithFirstScansOpenUnlessACardAsksWhatNext) {
  map("b", "---\ntitle: B\n---\n");
  map("a", "---\ntitle: A\n---\n");
  map("done", "---\nfirst_scan: done 2026-01-02\n---\n");
  fs::create_directories(vault / "Notes/lurewell/maps/empty");
  const fs::path sentinel = dir / "tf-dreamer-map-scan-v0a1b2c3d-100.done";
  env.set("QM_COMPLETION_SENTINEL", sentinel.string());
  ToolAnswer refused = signal_run_complete(server);
  EXPECT_TRUE(is_error(refused));
  EXPECT_TRUE(text(refused).starts_with("Not ended: the first scan of `a`, `b` is not finished")) << text(refused);
  EXPECT_FALSE(fs::exists(sentinel));

  fs::create_directories(vault / "Registry/me/questions");
  std::ofstream(vault / "Registry/me/questions/q-next.md")
      << "---\nentity_type: question\nslug: q-next\nquestion: \"Which source next?\"\nstatus: open\n"
         "asked_by: dreamer:map-scan\nasked_at: 2026-01-02T00:00:00+00:00\nurgency: low\n---\n";
  EXPECT_FALSE(is_error(signal_run_complete(server))) << text(signal_run_complete(server));
  EXPECT_TRUE(fs::exists(sentinel));
}

// What counts as the card that asks the person what comes next: a file
// anywhere under the Registry whose lines, trimmed, say exactly so.
TEST_F(RoundTools, TheCardThatLetsAGrowthRoundEndIsReadByItsExactLines) {
  map("a", "---\ntitle: A\n---\n");
  const fs::path sentinel = dir / "tf-dreamer-growth-round-v0a1b2c3d-100.done";
  env.set("QM_COMPLETION_SENTINEL", sentinel.string());
  struct Case {
    const char* what;
    const char* where;  // under Registry
    const char* lines;  // of the card, between its front matter's fences
    bool ends;
  };
  const Case cases[] = {
      {"open", "me/questions/q.md", "status: open\nasked_by: dreamer:map-scan", true},
      {"open, growth round", "me/questions/q.md", "status: open\nasked_by: dreamer:growth-round", true},
      {"a favour ask", "me/questions/q.md", "kind: favour\nstatus: open\nasked_by: dreamer:growth-round", false},
      {"no status", "me/questions/q.md", "asked_by: dreamer:growth-round", false},
      {"another asker", "me/questions/q.md", "status: open\nasked_by: dreamer:growth-round-extra", false},
      {"picked up by no one", "me/questions/q.md", "status: picked_up\nasked_by: dreamer:growth-round", true},
      {"picked up", "me/questions/q.md",
       "status: picked_up\npicked_up_at: 2026-01-03T00:00:00Z\nasked_by: dreamer:growth-round", false},
      {"answered", "me/questions/q.md", "status: answered\nasked_by: dreamer:growth-round", false},
      {"quoted status", "me/questions/q.md", "status: \"open\"\nasked_by: dreamer:growth-round", false},
      {"lines padded", "me/questions/q.md", "  status: open  \n\tasked_by: dreamer:map-scan ", true},
      {"deep under another identity", "other/archive/2026/q.md", "status: open\nasked_by: dreamer:map-scan", true},
      {"at the top", "q.txt", "status: open\nasked_by: dreamer:map-scan", true},
  };
  for (const Case& c : cases) {
    fs::remove_all(vault / "Registry");
    fs::remove(sentinel);
    const fs::path card = vault / "Registry" / c.where;
    fs::create_directories(card.parent_path());
    std::ofstream(card) << "---\nslug: q\nquestion: \"Which next?\"\n" << c.lines << "\n---\n\nWhich next?\n";
    const ToolAnswer answer = signal_run_complete(server);
    EXPECT_EQ(!is_error(answer), c.ends) << c.what << ": " << text(answer);
    EXPECT_EQ(fs::exists(sentinel), c.ends) << c.what;
  }
}

// Strategy's talk that ended without a reply card gets one from the app;
// the run ends all the same.
TEST_F(RoundTools, AStrategyTalkWithoutAReplyCardGetsOneFromTheApp) {
  const fs::path strategy = vault / "Notes/lurewell/studios/strategy";
  fs::create_directories(strategy / "queue");
  std::ofstream(strategy / "CHARTER.md") << "---\nname: strategy\n---\n# Strategy\n";
  fs::create_directories(vault / "Notes/lurewell/studios/content");
  std::ofstream(vault / "Notes/lurewell/studios/content/CHARTER.md") << "---\nname: content\n---\n# Content\n";
  const std::string said(30, 'w');
  std::string words;
  for (int i = 0; i < 8; ++i) words += " word" + std::to_string(i) + " " + said;
  std::ofstream(strategy / "log.md") << "# log\n- 2026-03-15 \u00b7 Hold the\n"
                                     << "- 2026-03-15 \u00b7 Keep" << words << "\n";
  const auto start = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch() - std::chrono::minutes(10))
                         .count();
  const fs::path questions = vault / "Registry/me/questions";
  auto cards = [&] {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(questions, ec), end; !ec && it != end; it.increment(ec)) found.push_back(it->path());
    return found;
  };

  // Another studio's talk, or a name that is no round's, is left alone.
  for (const std::string& session :
       {"tf-dreamer-studio--content-v0a1b2c3d-" + std::to_string(start), std::string("tf-strategy-v0a1b2c3d-1")}) {
    env.set("QM_COMPLETION_SENTINEL", (dir / "s" / (session + ".done")).string());
    EXPECT_FALSE(is_error(signal_run_complete(server))) << session;
    EXPECT_TRUE(cards().empty()) << session;
  }

  env.set("QM_COMPLETION_SENTINEL",
          (dir / "s" / ("tf-dreamer-studio--strategy-v0a1b2c3d-" + std::to_string(start) + ".done")).string());
  ToolAnswer done = signal_run_complete(server);
  EXPECT_TRUE(text(done).starts_with("Run marked complete")) << text(done);
  ASSERT_EQ(cards().size(), 1U);
  const fs::path card = cards()[0];
  const std::string t = qm::testing::TempDir::read(card);
  const std::string whole = "Keep" + words;
  // The long message is cut at a space before 98 characters; the note keeps it whole.
  const std::string question = decisions::frontmatter_field(t, "question").value_or("");
  EXPECT_TRUE(question.ends_with("\u2026")) << question;
  EXPECT_LE(question.size(), 98U + 3U);
  EXPECT_TRUE(whole.starts_with(question.substr(0, question.size() - 3) + " ")) << question;
  EXPECT_EQ(decisions::frontmatter_field(t, "note"), whole);
  EXPECT_EQ(decisions::frontmatter_field(t, "studio"), "strategy");
  EXPECT_EQ(decisions::frontmatter_field(t, "asked_by"), "dreamer:studio");
  EXPECT_EQ(decisions::frontmatter_field(t, "urgency"), "low");
  EXPECT_EQ(decisions::frontmatter_field(t, "kind"), "judgment");
  EXPECT_EQ(decisions::frontmatter_field(t, "suggested_actions"), "Got it | Tell me more");
  EXPECT_EQ(decisions::frontmatter_field(t, "context"),
            "Sent by the app: Strategy's talk ended without a reply card (studios::missing_reply).");
  const std::string reply = qm::testing::TempDir::read(strategy / "last-reply.md");
  EXPECT_NE(reply.find("\ncard: " + card.stem().string() + "\n---\n" + question + "\n"), std::string::npos) << reply;

  // That card is the talk's reply now: ending again sends no second one.
  EXPECT_FALSE(is_error(signal_run_complete(server)));
  EXPECT_EQ(cards().size(), 1U);
}

TEST_F(RoundTools, WakeUpsAreBookedListedAndCancelledByTheirIds) {
  map("rovu", "---\ntitle: Rovu\ntype: growth-map\n---\n");
  EXPECT_EQ(text(schedule_round(server, {})), "error -32602: `at` is the local time to wake up, e.g. 2026-11-02T09:00");
  EXPECT_EQ(text(schedule_round(server, {.action = " LIST "})), "error -32602: `action: LIST` is add, list or cancel");
  for (const auto& [params, refusal] : std::vector<std::pair<models::ScheduleRoundParams, std::string>>{
           {{.at = "tomorrow", .instruction = "x"}, "`at: tomorrow` is not a local time like 2026-11-02T09:00"},
           {{.at = "2026-11-02", .repeat = "fortnightly", .instruction = "x"}, "`repeat: fortnightly` is once"},
           {{.at = "2026-11-02", .cadence = "sometimes", .instruction = "x"}, "`cadence: sometimes` is not a round"},
           {{.at = "2026-11-02", .map = "../rovu", .instruction = "x"}, "no map `../rovu` in this vault"},
           {{.at = "2026-11-02", .map = ".rovu", .instruction = "x"}, "no map `.rovu` in this vault"},
           {{.at = "2026-11-02", .instruction = std::string(2001, 'x')}, "the instruction is over 2000 characters"},
           {{.at = "2026-11-02", .instruction = " "}, "a wake-up needs the words"},
       }) {
    const std::string got = text(schedule_round(server, params));
    EXPECT_TRUE(got.starts_with("error -32602: " + refusal)) << got;
  }

  json::Value first = wakeups({.at = "2026-11-02", .repeat = "Every Week", .instruction = std::string(2000, 'x')});
  EXPECT_EQ(first["scheduled"]["at"].as_string(), "2026-11-02T09:00");
  EXPECT_EQ(first["scheduled"]["cadence"].as_string(), "growth-round");
  EXPECT_EQ(first["scheduled"]["repeat"].as_string(), "weekly");
  json::Value second =
      wakeups({.at = "2026-11-01T08:30", .cadence = "Money-Round", .map = "rovu", .instruction = "Look"});
  EXPECT_EQ(second["scheduled"]["cadence"].as_string(), "money-round");
  const std::string id1 = first["scheduled"]["id"].as_string(), id2 = second["scheduled"]["id"].as_string();
  EXPECT_NE(id1, id2);

  // A reason too long fails the call and leaves the wake-up without one.
  ToolAnswer long_reason =
      schedule_round(server, {.at = "2026-12-01", .instruction = "Go", .reason = std::string(141, 'r')});
  EXPECT_EQ(text(long_reason),
            "error -32602: the reason is over 140 characters: one short line the person reads on Home");
  json::Value listed = wakeups({.action = "list"});
  ASSERT_EQ(listed["wakeups"].as_array().size(), 3U);
  EXPECT_EQ(listed["wakeups"].as_array()[0]["id"].as_string(), id2);
  EXPECT_EQ(listed["wakeups"].as_array()[2].find("reason"), nullptr);

  EXPECT_EQ(wakeups({.action = "cancel", .id = " " + id1 + " "})["cancelled"]["id"].as_string(), id1);
  EXPECT_EQ(text(schedule_round(server, {.action = "cancel", .id = id1})),
            "error -32602: no wake-up `" + id1 + "` on this Mac");
  EXPECT_EQ(text(schedule_round(server, {.action = "cancel"})),
            "error -32602: `cancel` needs the wake-up's `id` (from `action: list`)");
  EXPECT_EQ(wakeups({.action = "list"})["wakeups"].as_array().size(), 2U);
}

}  // namespace
}  // namespace qm::mcp::handlers
