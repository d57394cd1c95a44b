#include "desktop-app/maps/map_view.h"

#include <gtest/gtest.h>

#include <fstream>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "desktop-app/inbox/question_inbox.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/testing/test_app.h"
#include "platform/testing/build_paths.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

// A vault holding the growth-map fixture (one map, "shop").
class MapViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("QM_TEST_SOURCE_DIR");
    const fs::path fixture =
        (source ? fs::path(source) : fs::path(build_paths::source_root())) / "decisions/maps/testdata";
    vault_ = fs::temp_directory_path() / ("qm-map-view-" + std::to_string(::getpid()));
    fs::remove_all(vault_);
    fs::create_directories(vault_);
    fs::copy(fixture, vault_, fs::copy_options::recursive);
  }
  void TearDown() override { fs::remove_all(vault_); }

  qm::Result<json::Value> view(std::string name, std::string opts = "null", std::string language = "en") {
    return as_json(map_view_model({vault_,
                                   std::nullopt,
                                   std::move(name),
                                   "2025-03-10",
                                   decisions::locale_chain(language),
                                   json::parse(opts).value(),
                                   {}}));
  }
  qm::Result<json::Value> party(const std::optional<std::string>& map, std::string_view slug,
                                const decisions::TextLocale& l) {
    return as_json(map_party_view(vault_, map, slug, "2025-03-10", l));
  }
  // A reply as the page receives it.
  template <class R>
  static qm::Result<json::Value> as_json(const qm::Result<R>& reply) {
    if (!reply) return qm::fail(reply.error());
    return codec::to_json_value(*reply);
  }
  fs::path vault_;
};

TEST_F(MapViewTest, TheDrawingAndPanelsSpeakThePersonsLanguage) {
  const std::string english(view("map")->find("svg")->as_string().view());
  ASSERT_NE(english.find("NOT IN TOUCH"), std::string::npos);
  for (const char* language : {"de", "ja"}) {
    const std::string svg(view("map", "null", language)->find("svg")->as_string().view());
    for (const char* words : {"NOT IN TOUCH", "THEY FOUND YOU", "rings of closeness", "WORKING WITH YOU"}) {
      EXPECT_EQ(svg.find(words), std::string::npos) << language << ": " << words;
    }
  }
  const std::string de(view("map", "null", "de")->find("svg")->as_string().view());
  EXPECT_NE(de.find("KEIN KONTAKT"), std::string::npos);
  const json::Value stages = *view("stages", "null", "de")->find("panels");
  EXPECT_EQ(stages.find("sectors")->as_array().at(0).find("label")->as_string().view(), "Alle Sektoren");
  EXPECT_EQ(stages.find("kinds")->as_array().at(0).find("label")->as_string().view(), "Alle");
  EXPECT_EQ(stages.find("footer")->as_string().view(), "Kein Kontakt ist der Markt; er bleibt auf der Ansicht Karte.");
  const json::Value board = *view("board", "null", "ja")->find("panels");
  EXPECT_EQ(board.find("by_date")->as_array().at(0).find("label")->as_string().view(), "今週");
  const std::string lines_en(view("lifelines", R"({"show_people":true})")->find("svg")->as_string().view());
  const std::string lines_de(view("lifelines", R"({"show_people":true})", "de")->find("svg")->as_string().view());
  EXPECT_NE(lines_en.find("TODAY"), std::string::npos);
  EXPECT_EQ(lines_de.find("TODAY"), std::string::npos);
  EXPECT_NE(lines_de.find("HEUTE"), std::string::npos);
  const json::Value network = *view("network", "null", "de")->find("panels");
  EXPECT_EQ(network.find("show_archived")->find("label")->as_string().view(), "Archivierte zeigen");
}

// The replies' bytes as the page receives them, against the captured corpus.
TEST_F(MapViewTest, RepliesAreTheCapturedBytes) {
  fakes::ReplyCorpus corpus;
  for (const char* name : {"map", "network", "lifelines", "stages", "board", "timeline"}) corpus.add(name, view(name));
  corpus.add("stages de", view("stages", "null", "de"));
  corpus.add("stages kind buyer", view("stages", R"({"kind":"buyer"})"));
  corpus.add("map sector", view("map", R"({"kind":"customer","show_people":true})"));
  const auto l = decisions::locale_chain("en");
  corpus.add("party carl", party(std::nullopt, "carl", l));
  corpus.add("party ann", party("shop", "ann", l));
  corpus.add("party nobody", party(std::nullopt, "nobody", l));
  corpus.replace(vault_.string(), "<vault>");
  corpus.expect_captured("maps");
}

TEST_F(MapViewTest, EachViewHasItsDrawingAndPanels) {
  struct Case {
    std::string view;
    bool svg, panels;
  };
  const Case cases[] = {{"map", true, true},     {"network", true, true}, {"lifelines", true, true},
                        {"stages", false, true}, {"board", false, true},  {"timeline", false, false},
                        {"Map", false, false}};
  for (const Case& c : cases) {
    auto reply = view(c.view);
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ(reply->find("svg")->is_string(), c.svg) << c.view;
    EXPECT_EQ(reply->find("panels")->is_object(), c.panels) << c.view;
    EXPECT_EQ(reply->find("bets")->is_object(), c.view == "map") << c.view;
  }
  const json::Value bets = *view("map")->find("bets");
  EXPECT_EQ(bets.find("heading")->as_string().view(), "Bets");
  for (const json::Value& row : bets.find("rows")->as_array()) {
    for (const json::Value& bet : row.find("bets")->as_array()) {
      EXPECT_TRUE(bet.find("path")->as_string().view().starts_with(vault_.string())) << json::to_text(bet);
    }
  }
  auto svg = view("map");
  EXPECT_TRUE(svg->find("svg")->as_string().view().starts_with("<svg"))
      << svg->find("svg")->as_string().view().substr(0, 40);
  auto lifelines = view("lifelines", R"({"show_people":true})");
  EXPECT_EQ(json::to_text(*lifelines->find("panels")), R"({"show_people":{"label":"Show named people","on":true}})");
  auto network = view("network", R"({"show_archived":true,"unknown_key":1})");
  ASSERT_TRUE(network);
  EXPECT_TRUE(network->find("panels")->find("show_archived")->find("on")->as_bool());
  // The options may also come as a list in their declared order.
  auto listed = view("network", R"([null,false,false,null,true,true])");
  ASSERT_TRUE(listed) << listed.error().display();
  EXPECT_TRUE(listed->find("panels")->find("show_archived")->find("on")->as_bool());
  // A sector without a count says so about this map, by its name.
  bool unknown_seen = false;
  for (const json::Value& b : svg->find("panels")->find("sector_buttons")->as_array()) {
    if (!b.find("unknown")->as_bool()) continue;
    unknown_seen = true;
    const std::string_view value = b.find("value")->as_string().view();
    EXPECT_EQ(value.find("{name}"), std::string_view::npos) << value;
    EXPECT_NE(value.find("The corner shop"), std::string_view::npos) << value;
  }
  EXPECT_TRUE(unknown_seen);
  EXPECT_FALSE(view("map", R"({"who_pays":"yes"})"));
  EXPECT_TRUE(view("map", R"({"who_pays":"yes"})").error().display().starts_with("map_view: "));
}

TEST_F(MapViewTest, TheBoardAndTheStagesOfTheFixture) {
  auto board = view("board");
  ASSERT_TRUE(board) << board.error().display();
  const json::Value& panels = *board->find("panels");
  const auto& horizons = panels.find("by_date")->as_array();
  ASSERT_EQ(horizons.size(), 4u);
  EXPECT_EQ(horizons[0].find("label")->as_string().view(), "This week");
  EXPECT_EQ(horizons[3].find("horizon")->as_string().view(), "further");
  EXPECT_FALSE(panels.find("everyone")->as_array().empty());
  EXPECT_TRUE(panels.find("everyone_empty")->is_null());
  EXPECT_EQ(panels.find("heads")->find("past")->as_string().view().substr(
                panels.find("heads")->find("past")->as_string().view().size() - 4),
            " ←");

  auto stages = view("stages", R"({"sector":null})");
  ASSERT_TRUE(stages) << stages.error().display();
  const json::Value& s = *stages->find("panels");
  EXPECT_EQ(s.find("sectors")->as_array()[0].find("label")->as_string().view(), "All sectors");
  EXPECT_TRUE(s.find("sectors")->as_array()[0].find("on")->as_bool());
  EXPECT_EQ(s.find("kinds")->as_array()[0].find("label")->as_string().view(), "Everyone");
  EXPECT_TRUE(s.find("footer")->as_string().view().ends_with("."));
  double most = 0;
  for (const json::Value& stage : s.find("stages")->as_array()) {
    EXPECT_NE(stage.find("ring")->as_i64(), 0);
    most = std::max(most, stage.find("bar")->to_f64());
  }
  EXPECT_TRUE(most == 0.0 || most == 1.0) << most;
}

TEST_F(MapViewTest, TheLogoAndAVaultWithoutMaps) {
  const fs::path folder = vault_ / "Notes/lurewell/maps/shop";
  std::ofstream(folder / "logo.png").close();  // empty: passed over
  std::ofstream(folder / "logo.jpeg") << "JPG";
  EXPECT_EQ(map_logo(vault_, "shop"), "data:image/jpeg;base64,SlBH");
  std::ofstream(folder / "logo.png") << "PNG";
  EXPECT_EQ(map_logo(vault_, "shop"), "data:image/png;base64,UE5H");
  fs::remove_all(vault_ / "Notes");
  auto empty = view("map");
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::to_text(*empty), R"({"svg":null})");
}

TEST(MapParty, LogLinesReadTheirParts) {
  auto entry = read_party_log_line("  - 2025-01-05 · visited · the shop page · via blog — source: analytics: site ");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->date, "2025-01-05");
  EXPECT_EQ(entry->event, "visited");
  EXPECT_EQ(entry->text, "the shop page · via blog");
  EXPECT_EQ(entry->source, "analytics: site");
  EXPECT_FALSE(read_party_log_line("2025-01-05 · visited · x"));
  EXPECT_FALSE(read_party_log_line("- just words"));
}

TEST(MapParty, MapLogLinesAndPartyCards) {
  const auto en = decisions::locale_chain("en");
  auto line = read_map_log_line("- 2025-03-14 · wrote · Sent the deck — source: Gmail", en);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->what, "WROTE");
  EXPECT_EQ(line->text, "Sent the deck");
  EXPECT_EQ(line->source_line, "Source: Gmail");
  EXPECT_FALSE(read_map_log_line("- 2025-3-1 · wrote · x", en));
  EXPECT_FALSE(read_map_log_line("- x025-03-14 · wrote · x", en));
  EXPECT_FALSE(read_map_log_line("- 2025-03-14 · wrote", en));

  const auto words = decisions::maps::map_vocabulary(base::Edition::Tallyfern).value();
  decisions::maps::PlacedParty p;
  p.slug = "ann";
  p.name = "Ann";
  p.sector = "word_of_mouth";
  p.kind = "partner_sales";
  p.due = "2025-03-01";
  PartyCard card = party_card(p, words, "2025-03-10", {});
  EXPECT_FALSE(card.late);  // a due day without a step is never late
  EXPECT_FALSE(card.detail);
  EXPECT_TRUE(card.meta.ends_with("Partner sales")) << card.meta;
  EXPECT_TRUE(card.chips.empty());
  p.next_step = "call";
  p.next_step_by = "the agent";
  p.next_step_talk = "YES";
  card = party_card(p, words, "2025-03-10", {"ann"});
  EXPECT_TRUE(card.late);
  EXPECT_EQ(card.detail, "call · The Agent · 2025-03-01");
  ASSERT_EQ(card.chips.size(), 3u);
  EXPECT_EQ(card.chips[0].key, "needs_you");
  EXPECT_EQ(card.chips[2].key, "talk");
  p.next_step_talk = "maybe";
  EXPECT_EQ(party_card(p, words, "2025-03-10", {}).talk, 2);
}

TEST(MapParty, BetReviewLines) {
  const auto en = decisions::locale_chain("en");
  using decisions::maps::Bet;
  std::vector<Bet> bets(3);
  bets[0].slug = "new-pricing";
  bets[0].review = {"2025-03-01", "2025-04-01"};
  bets[1].slug = "quiet";
  bets[2].slug = "hidden";
  const auto reviews = bet_reviews(bets, {"quiet", "new-pricing"}, "2025-03-10", {{"quiet", "2025-03-05"}}, en);
  ASSERT_EQ(reviews.size(), 2u);
  EXPECT_EQ(reviews[0].label, "New Pricing");
  EXPECT_EQ(reviews[0].review, "Review 1 Apr");
  EXPECT_FALSE(reviews[0].due);
  EXPECT_TRUE(reviews[1].due);  // a due review wins
  EXPECT_EQ(reviews[1].review, "Review due since 5 Mar");
  EXPECT_EQ(bet_reviews(bets, {"hidden"}, "2025-03-10", {}, en)[0].review, "No review date");
}

TEST_F(MapViewTest, APartysDetailView) {
  const auto l = decisions::locale_chain("en");
  EXPECT_TRUE(party(std::nullopt, "nobody", l)->is_null());
  auto ann = party("no-such-map", "carl", l);
  ASSERT_TRUE(ann) << ann.error().display();
  ASSERT_TRUE(ann->is_object());
  EXPECT_EQ(ann->find("slug")->as_string().view(), "carl");
  EXPECT_EQ(ann->find("back")->as_string().view(), "Back");
  const auto& facts = ann->find("facts")->as_array();
  ASSERT_GE(facts.size(), 4u);
  EXPECT_EQ(facts[0].find("label")->as_string().view(), "Where");
  EXPECT_EQ(facts.back().find("label")->as_string().view(), "Whose move");
  const json::Value& log = *ann->find("log");
  ASSERT_TRUE(log.is_array()) << json::to_text(*ann);
  ASSERT_EQ(log.as_array().size(), 2u);
  // The lines of the file that holds the party's event, the last line first.
  EXPECT_EQ(log.as_array()[0].find("text")->as_string().view(), "price · via ann");
  EXPECT_EQ(log.as_array()[1].find("event")->as_string().view(), "declined");
  EXPECT_EQ(facts[1].find("label")->as_string().view(), "Why");
  int here = 0;
  for (const json::Value& ring : ann->find("path")->as_array()) here += ring.find("here")->as_bool() ? 1 : 0;
  EXPECT_EQ(here, 1);
  EXPECT_EQ(ann->find("ask")->find("prefix")->as_string().view(),
            "About " + std::string(ann->find("name")->as_string().view()) + ": ");
  // The path names the rings as the radar does, in the person's language.
  EXPECT_EQ(ann->find("path")->as_array().at(1).find("name")->as_string().view(), "Contacted");
  auto de = party(std::nullopt, "carl", decisions::locale_chain("de"));
  EXPECT_EQ(de->find("path")->as_array().at(1).find("name")->as_string().view(), "Kontaktiert");
}

// The screen asks for its view every few seconds: the open cards are read
// for the stages view alone, the one that shows whom they are about.
TEST(MapViewCommand, OnlyTheStagesViewReadsTheOpenCards) {
  fakes::ChosenVault vault;
  std::ofstream(vault.root() / ".tallyfern" / "config.json") << R"({"active_identity_id":"me"})";
  const fs::path questions = vault.root() / "Registry" / "me" / "questions";
  fs::create_directories(questions);
  std::ofstream(questions / "a.md")
      << "---\nentity_type: question\nslug: a\nquestion: What is a?\nstatus: open\nabout: ada\n---\n\nBody.\n";
  TestApp<> t;
  Dispatcher dispatcher{t.app};
  const std::uint64_t before = card_files_read(t.app.tables);
  for (const char* view : {"map", "board", "paths"}) {
    const auto [ok, text] =
        call_command(dispatcher, "map_view", std::string(R"({"view":")") + view + R"(","today":"2026-01-01"})");
    EXPECT_TRUE(ok) << view << ": " << text;
  }
  EXPECT_EQ(card_files_read(t.app.tables), before);
  const auto [ok, text] = call_command(dispatcher, "map_view", R"({"view":"stages","today":"2026-01-01"})");
  EXPECT_TRUE(ok) << text;
  EXPECT_EQ(card_files_read(t.app.tables), before + 1);
}

}  // namespace
}  // namespace qm::desktop
