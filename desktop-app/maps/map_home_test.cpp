#include "desktop-app/maps/map_home.h"

#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "decisions/maps/map_home.h"
#include "desktop-app/testing/reply_corpus.h"
#include "platform/testing/build_paths.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

// The growth-map fixture: one map, "shop".
std::optional<decisions::maps::VaultFileSet> shop_files() {
  const char* source = std::getenv("QM_TEST_SOURCE_DIR");
  const fs::path root = (source ? fs::path(source) : fs::path(build_paths::source_root())) / "decisions/maps/testdata";
  return decisions::maps::read_growth_file_set(root);
}

MapHomeInput home_input() {
  MapHomeInput in;
  in.files = shop_files();
  in.today = "2025-03-10";
  in.states = json::Value::array();
  in.locale = decisions::locale_chain("en");
  return in;
}

const json::Value& home_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  EXPECT_NE(m, nullptr) << key;
  static const json::Value none;
  return m ? *m : none;
}

TEST(MapHome, AVaultWithoutMapsStillAnswersTheScreensWords) {
  MapHomeInput in = home_input();
  in.files.reset();
  const json::Value home = fakes::as_json(map_home_reply(in));
  EXPECT_TRUE(home_member(home, "maps").as_array().empty());
  EXPECT_TRUE(home_member(home, "map").is_null());
  EXPECT_TRUE(home_member(home, "headline").is_null());
  EXPECT_TRUE(home_member(home, "name").is_null());
  EXPECT_TRUE(home_member(home, "running").is_null());
  EXPECT_TRUE(home_member(home, "progress_rounds").is_null());
  EXPECT_FALSE(home_member(home, "idle_heading").as_string().view().empty());
  EXPECT_EQ(home_member(home, "update_button").as_string().view(), "Ask for an update");
}

TEST(MapHome, TheRoundsOfTheProgressPanelAreSaidInWords) {
  MapHomeInput in = home_input();
  in.sessions = json::parse(R"({"ok":true,
    "sessions":["tf-dreamer-growth-round-shop-v0a1b2c3d-1741600000","tf-dreamer-studio-v0a1b2c3d-1741600001",
                "tf-browser-verify-v0a1b2c3d-1741600002"],
    "parsed":[{"session":"tf-dreamer-growth-round-shop-v0a1b2c3d-1741600000","cadence":"growth-round","map":"shop"},
              {"session":"tf-dreamer-studio-v0a1b2c3d-1741600001","cadence":"studio","map":"shop"}]})")
                    .value();
  const json::Value home = fakes::as_json(map_home_reply(in));
  std::vector<std::string> titles;
  for (const json::Value& r : home_member(home_member(home, "progress_rounds"), "rounds").as_array()) {
    titles.emplace_back(r.find("title")->as_string().view());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"The growth round of shop"}));
  in.map.reset();
  in.files.reset();
  titles.clear();
  const json::Value every = fakes::as_json(map_home_reply(in));
  for (const json::Value& r : home_member(home_member(every, "progress_rounds"), "rounds").as_array()) {
    titles.emplace_back(r.find("title")->as_string().view());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"The growth round of shop", "The shop studio at work",
                                              "A round of the background helper"}));
}

TEST(MapHome, TheChosenMapItsHeadlineAndItsIdleLine) {
  MapHomeInput in = home_input();
  ASSERT_TRUE(in.files);
  in.map = "no-such-map";
  in.sessions = json::parse(R"({"ok":true,"sessions":[]})").value();
  const json::Value home = fakes::as_json(map_home_reply(in));
  EXPECT_EQ(home_member(home, "map").as_string().view(), "shop");
  EXPECT_EQ(home_member(home, "map_names").as_array()[0].find("name")->as_string().view(), "The corner shop");
  EXPECT_EQ(home_member(home, "name").as_string().view(), "The corner shop");
  ASSERT_TRUE(home_member(home, "headline").is_object());
  EXPECT_FALSE(home_member(home, "headline").find("ask")->as_bool());
  EXPECT_EQ(home_member(home, "running").as_bool(), false);
  ASSERT_EQ(home_member(home, "idle").as_array().size(), 1u);
  EXPECT_EQ(home_member(home, "idle").as_array()[0].find("slug")->as_string().view(), "shop");
  EXPECT_TRUE(home_member(home, "views").is_array());
  EXPECT_NE(home_member(home, "placeholder").as_string().view().find("The corner shop"), std::string::npos)
      << home_member(home, "placeholder").as_string().view();

  // A card about the map that no studio raised takes the map's idle line.
  decisions::desk::QuestionCard card;
  card.slug = "ask";
  card.question = "Who runs the shop?";
  card.status = "open";
  card.books = " shop ";
  in.open_cards.push_back(card);
  EXPECT_TRUE(home_member(fakes::as_json(map_home_reply(in)), "idle").as_array().empty());
  // A studio's card about the map shows as the studio's cards instead.
  in.open_cards[0].studio = "pricing";
  const json::Value with_studio = fakes::as_json(map_home_reply(in));
  ASSERT_EQ(home_member(with_studio, "from_studios").as_array().size(), 1u) << json::to_text(with_studio);
  EXPECT_EQ(home_member(with_studio, "from_studios").as_array()[0].find("slug")->as_string().view(), "shop");
  for (const json::Value& line : home_member(with_studio, "idle").as_array()) EXPECT_EQ(line.find("slug"), nullptr);
}

TEST(MapHome, PausedAndScheduledMaps) {
  MapHomeInput in = home_input();
  in.states =
      json::parse(R"([{"slug":"shop","paused":true,"next_round":{"at_unix":1741600000,"reason":"x"}}])").value();
  const json::Value paused = fakes::as_json(map_home_reply(in));
  const json::Value& line = home_member(paused, "idle").as_array()[0];
  EXPECT_TRUE(line.find("paused")->as_bool());
  EXPECT_EQ(line.find("action")->as_string().view(), "now");
  EXPECT_TRUE(line.find("when_unix")->is_null());
  EXPECT_TRUE(home_member(paused, "paused_map").as_bool());
  EXPECT_TRUE(home_member(paused, "page_line").is_null());
  EXPECT_EQ(home_member(paused, "page_when_unix").as_i64(), 1741600000);

  in.states = json::parse(R"([{"slug":"shop","next_round":{"at_unix":1741600000}}])").value();
  const json::Value until = fakes::as_json(map_home_reply(in));
  const json::Value& next = home_member(until, "idle").as_array()[0];
  EXPECT_NE(next.find("line")->as_string().view().find("{when}"), std::string::npos);
  EXPECT_EQ(next.find("when_unix")->as_i64(), 1741600000);
  EXPECT_EQ(next.find("action")->as_string().view(), "now");
  in.states = json::parse(R"([{"slug":"shop","next_round":{"at_unix":1.5}}])").value();
  EXPECT_TRUE(home_member(fakes::as_json(map_home_reply(in)), "page_when_unix").is_null());
}

// A map with nothing running or set would be starting, but while the
// rounds wait for the person's consent none starts, and its lines say so.
TEST(MapHome, AMapWhoseRoundsWaitForConsentIsNotStarting) {
  MapHomeInput in = home_input();
  in.sessions = json::parse(R"({"ok":true,"sessions":[]})").value();
  const auto lines = [&] {
    const json::Value home = fakes::as_json(map_home_reply(in));
    return std::pair{std::string(home_member(home, "idle").as_array()[0].find("line")->as_string().view()),
                     std::string(home_member(home, "page_line").as_string().view())};
  };
  EXPECT_EQ(lines(), (std::pair<std::string, std::string>{"Starting…", "Starting…"}));
  in.rounds_wait_for_consent = true;
  const auto [idle, page] = lines();
  EXPECT_TRUE(idle.starts_with("Not started: Tallyfern has not been allowed to work as you yet.")) << idle;
  EXPECT_EQ(page, idle);
  // A round running or set says so whatever the consent.
  in.states = json::parse(R"([{"slug":"shop","next_round":{"at_unix":1741600000}}])").value();
  EXPECT_NE(lines().first.find("{when}"), std::string::npos);
}

TEST(MapHome, TheScreensWordsAreInThePersonsLanguage) {
  MapHomeInput in = home_input();
  in.sessions = json::parse(R"({"ok":true,
    "sessions":["tf-dreamer-growth-round-shop-v0a1b2c3d-1741600000"],
    "parsed":[{"session":"tf-dreamer-growth-round-shop-v0a1b2c3d-1741600000","cadence":"growth-round","map":"shop",
               "spawned_at":1741600000}]})")
                    .value();
  // The texts a person reads, by where they stand in the reply.
  auto texts = [](const json::Value& home) {
    const json::Value& rounds = *home.find("progress_rounds");
    const json::Value& round = rounds.find("rounds")->as_array().at(0);
    return std::vector<std::string>{
        std::string(home.find("headline")->find("title")->as_string().view()),
        std::string(home.find("progress_heading")->as_string().view()),
        std::string(home.find("update_button")->as_string().view()),
        std::string(home.find("activity")->as_string().view()),
        std::string(home.find("home_view")->as_string().view()),
        std::string(home.find("views")->as_array().at(0).find("label")->as_string().view()),
        std::string(home.find("placeholder")->as_string().view()),
        std::string(rounds.find("nothing")->as_string().view()),
        std::string(round.find("title")->as_string().view()),
        std::string(round.find("timing")->as_string().view()),
        std::string(round.find("no_transcript")->as_string().view()),
    };
  };
  const std::vector<std::string> english = texts(fakes::as_json(map_home_reply(in)));
  EXPECT_EQ(english[8], "The growth round of shop");
  for (const char* tag : {"de", "ja"}) {
    in.locale = decisions::locale_chain(tag);
    const std::vector<std::string> shown = texts(fakes::as_json(map_home_reply(in)));
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_NE(shown[i], english[i]) << tag << " #" << i;
      EXPECT_EQ(shown[i].find("\u27E6"), std::string::npos) << tag << " #" << i << ": " << shown[i];
    }
  }
}

TEST(MapHome, TheStrategyStudiosLineCarriesItsReplyAndTime) {
  MapHomeInput in = home_input();
  in.offset_min = 60;
  in.today = "2025-03-01";
  in.files->emplace("Notes/lurewell/studios/strategy/CHARTER.md", "# Strategy\n");
  in.files->emplace("Notes/lurewell/studios/strategy/last-reply.md",
                    "---\nat: 2025-03-01T07:15:00Z\n---\n# Reply\n\nFocus on the shop's regulars.\n");
  auto line = [&] {
    const json::Value home = fakes::as_json(map_home_reply(in));
    for (const json::Value& row : home_member(home, "studios").as_array()) {
      if (row.find("strategy")) return std::string(row.find("line")->as_string().view());
    }
    return std::string("no strategy row");
  };
  EXPECT_EQ(line(), "Replied at 08:15: Focus on the shop's regulars.");
  in.locale = decisions::locale_chain("de");
  EXPECT_EQ(line(), "Geantwortet um 08:15: Focus on the shop's regulars.");
  in.today = "2025-03-02";
  EXPECT_EQ(line(), "Geantwortet um 2025-03-01 08:15: Focus on the shop's regulars.");
}

TEST(MapHome, AGrowthRoundIsRunningByItsSessionName) {
  const std::pair<std::string_view, std::optional<bool>> cases[] = {
      {R"({"sessions":["tf-dreamer-growth-round-20250310"]})", true},
      {R"({"sessions":["tf-dreamer-utility-1"]})", false},
      {R"({"ok":true})", false},
      {R"({"sessions":["tf-dreamer-growth-round-1",3]})", false},
      {"[]", false},
  };
  for (const auto& [text, running] : cases) {
    EXPECT_EQ(growth_round_running(json::parse(text).value()), running) << text;
  }
  EXPECT_EQ(growth_round_running(std::nullopt), std::nullopt);
  EXPECT_EQ(local_clock_text(13 * 3600 + 5 * 60, 60), "14:05");
}

// The home's reply bytes over its branches, against the captured corpus.
TEST(MapHome, RepliesAreTheCapturedBytes) {
  fakes::ReplyCorpus corpus;
  MapHomeInput in = home_input();
  MapHomeInput none = in;
  none.files.reset();
  corpus.add("no maps", fakes::as_json(map_home_reply(none)));
  corpus.add("shop, no session list", fakes::as_json(map_home_reply(in)));
  in.map = "no-such-map";
  in.sessions = json::parse(R"({"ok":true,"sessions":[]})").value();
  corpus.add("unknown map, no rounds", fakes::as_json(map_home_reply(in)));

  in.now = 1741600000 + 3600;
  in.offset_min = 60;
  in.sessions = json::parse(R"({"ok":true,
    "sessions":["tf-dreamer-growth-round-shop-v0a1b2c3d-1741600000","tf-dreamer-studio-v0a1b2c3d-1741600001"],
    "parsed":[{"session":"tf-dreamer-growth-round-shop-v0a1b2c3d-1741600000","cadence":"growth-round","map":"shop",
               "spawned_at":1741600000},
              {"session":"tf-dreamer-studio-v0a1b2c3d-1741600001","cadence":"studio","map":"shop"}],
    "progress":[{"session":"tf-dreamer-growth-round-shop-v0a1b2c3d-1741600000","now":"Reading the shop's mail",
                 "moved_at":1741600100}]})")
                    .value();
  corpus.add("a growth round at work, quiet since", fakes::as_json(map_home_reply(in)));
  MapHomeInput held = in;
  held.sessions = json::parse(R"({"ok":true,
    "sessions":["tf-dreamer-growth-round-shop-v0a1b2c3d-1741600000"],
    "parsed":[{"session":"tf-dreamer-growth-round-shop-v0a1b2c3d-1741600000","cadence":"growth-round","map":"shop"}],
    "held":[{"session":"tf-dreamer-growth-round-shop-v0a1b2c3d-1741600000","cadence":"growth-round","map":"shop",
             "reason":"retrying","next_try":1741603600}]})")
                      .value();
  corpus.add("a held round", fakes::as_json(map_home_reply(held)));

  in.sessions = json::parse(R"({"ok":true,"sessions":[]})").value();
  in.states =
      json::parse(R"([{"slug":"shop","paused":true,"next_round":{"at_unix":1741600000,"reason":"x"}}])").value();
  corpus.add("paused", fakes::as_json(map_home_reply(in)));
  in.states =
      json::parse(R"([{"slug":"shop","next_round":{"at_unix":1741600000,"reason":"quiet","auto":true}}])").value();
  corpus.add("until the next round", fakes::as_json(map_home_reply(in)));

  in.states = json::Value::array();
  in.files->emplace("Notes/lurewell/maps/shop/asks/2025-03-10-0900.md",
                    "---\nasked_at: 2025-03-10T09:00:00Z\nstatus: done\nanswer: Two new leads.\n---\nWhat is new?\n");
  in.files->emplace("Notes/lurewell/studios/strategy/CHARTER.md", "# Strategy\n");
  in.files->emplace("Notes/lurewell/studios/strategy/last-reply.md",
                    "---\nat: 2025-03-10T07:15:00Z\n---\n# Reply\n\nFocus on the shop's regulars.\n");
  decisions::desk::QuestionCard card;
  card.slug = "ask";
  card.question = "Who runs the shop?";
  card.status = "open";
  card.books = " shop ";
  card.studio = "pricing";
  in.open_cards.push_back(card);
  corpus.add("an answered ask, a strategy studio and a studio's card", fakes::as_json(map_home_reply(in)));
  in.dismissed = 1741597200;
  in.codex = true;
  corpus.add("the answer dismissed", fakes::as_json(map_home_reply(in)));
  in.locale = decisions::locale_chain("de");
  corpus.add("in German", fakes::as_json(map_home_reply(in)));
  corpus.expect_captured("map_home");
}

}  // namespace
}  // namespace qm::desktop
