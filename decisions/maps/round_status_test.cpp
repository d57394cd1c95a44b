#include "decisions/maps/round_status.h"

#include <gtest/gtest.h>

#include "codec/json_reader.h"

namespace qm::decisions::maps {
namespace {

json::Value sessions_json(std::string_view text) { return *json::parse(text); }

TEST(MapRounds, MapRoundWordsAreExact) {
  for (std::string_view w : {"map-scan", "map_scan", "growth-round", "growth_round"}) EXPECT_TRUE(is_map_round_word(w));
  for (std::string_view w : {"Map-Scan", "map scan", "growth-rounds", "", "utility"})
    EXPECT_FALSE(is_map_round_word(w));
}

TEST(MapRounds, ListKeepsTheRoundsOfTheMap) {
  const json::Value list = sessions_json(R"({
    "sessions": ["a", "b", "c", "d", "e", 7],
    "parsed": [
      {"session": "a", "cadence": "map-scan", "map": "rovu", "spawned_at": 100},
      {"session": "b", "cadence": "map-scan", "map": "beta"},
      {"session": "c", "cadence": "growth_round"},
      {"session": "d", "cadence": "utility", "map": "rovu"}
    ],
    "progress": [
      {"session": "a", "now": "reading", "moved_at": 120, "transcript": "true",
       "recent": [{"kind": "tool", "text": "one"}, {"text": "no kind"}]},
      {"session": "c", "transcript": true,
       "recent": [[5, "said", "line one\n\n   line two  "], {"at": null, "kind": "tool", "text": "x"}]}
    ]})");
  const auto rounds = map_round_list(list, "rovu", 300);
  ASSERT_EQ(rounds.size(), 2u);
  EXPECT_EQ(rounds[0].session, "a");
  EXPECT_EQ(rounds[0].spawned_at, 100);
  EXPECT_EQ(rounds[0].now, "reading");
  EXPECT_EQ(rounds[0].moved_at, 120);
  EXPECT_FALSE(rounds[0].transcript);
  EXPECT_TRUE(rounds[0].recent.empty());  // one message does not read: none are shown
  EXPECT_EQ(rounds[1].session, "c");
  EXPECT_TRUE(rounds[1].transcript);
  ASSERT_EQ(rounds[1].recent.size(), 2u);
  EXPECT_EQ(rounds[1].recent[0], (Message{5, "said", "line one line two"}));
  EXPECT_EQ(rounds[1].recent[1].at, std::nullopt);

  const auto all = map_round_list(list, std::nullopt, 300);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[4].session, "e");
  EXPECT_EQ(all[4].cadence, std::nullopt);
  EXPECT_TRUE(map_round_list(sessions_json(R"({"parsed": []})"), std::nullopt, 300).empty());
  for (std::string_view recent :
       {R"([{"at": "5", "kind": "said", "text": "t"}])", R"([{"at": 1.5, "kind": "said", "text": "t"}])",
        R"([[1, "said"]])", R"({"kind": "said", "text": "t"})"}) {
    const json::Value one = sessions_json(
        R"({"sessions": ["a"], "progress": [{"session": "a", "now": "n", "recent": )" + std::string(recent) + "}]}");
    const auto rows = map_round_list(one, std::nullopt, 300);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].recent.empty()) << recent;
    EXPECT_EQ(rows[0].now, "n");
  }
  EXPECT_TRUE(map_round_list(sessions_json("[]"), std::nullopt, 300).empty());
}

TEST(MapRounds, LongMessagesAreCutAtTheLimit) {
  const std::string text400(400, 'x');
  const std::string text300(300, 'y');
  const json::Value list = sessions_json(R"({"sessions": ["a"], "progress": [{"session": "a", "recent": [
      {"kind": "said", "text": ")" + text400 +
                                         R"("}, {"kind": "said", "text": ")" + text300 + R"("}]}]})");
  const auto rounds = map_round_list(list, std::nullopt, 300);
  ASSERT_EQ(rounds.at(0).recent.size(), 2u);
  EXPECT_EQ(rounds[0].recent[0].text, std::string(299, 'x') + "…");
  EXPECT_EQ(rounds[0].recent[1].text, text300);
}

TEST(MapRounds, HoldsFromHeldEntriesThenLimits) {
  struct Case {
    std::string_view list;
    std::optional<std::string_view> slug;
    std::optional<MapHold> want;
  };
  const Case cases[] = {
      {R"({"held": [{"cadence": "map-scan", "reason": "no_answer", "next_try": 50}]})", "rovu",
       MapHold{"restarting", 50, std::nullopt}},
      {R"({"held": [{"cadence": "map-scan", "reason": "usage", "next_try": 1.5e9}]})", "rovu",
       MapHold{"retrying", std::nullopt, std::nullopt}},
      {R"({"held": [{"cadence": "map-scan", "reason": 3}]})", "rovu",
       MapHold{"signed_out", std::nullopt, std::nullopt}},
      {R"({"held": [{"cadence": "map-scan", "reason": "signed_out", "map": "rovu"}]})", "beta", std::nullopt},
      {R"({"held": [{"cadence": "map-scan", "map": "rovu"}]})", std::nullopt, std::nullopt},
      {R"({"held": [{"cadence": "map-scan"}]})", std::nullopt, MapHold{"signed_out", std::nullopt, std::nullopt}},
      {R"({"held": [{"cadence": "utility"}]})", "rovu", std::nullopt},
      {R"({"limits": [{"session": "s", "resets_at": "2025-03-01T09:30:00Z"}],
           "parsed": [{"session": "s", "cadence": "map-scan", "map": "rovu"}]})",
       "rovu", MapHold{"limit", std::nullopt, "2025-03-01T09:30:00Z"}},
      {R"({"limits": [{"session": "s", "resets_at": "x"}], "parsed": [{"session": "s", "cadence": "map-scan",
           "map": "beta"}]})",
       "rovu", std::nullopt},
      {R"({"limits": [{"session": "s"}], "parsed": [{"session": "t", "cadence": "map-scan"}]})", "rovu", std::nullopt},
      {R"({"limits": [{"session": "s"}], "parsed": [{"session": "s", "cadence": "map-scan"}],
           "held": [{"cadence": "map_scan", "reason": "signed_out"}]})",
       "rovu", MapHold{"signed_out", std::nullopt, std::nullopt}},
      {R"([1])", "rovu", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(map_hold(sessions_json(c.list), c.slug), c.want) << c.list;
}

TEST(MapRounds, ProgressOfTheFirstMapRound) {
  const json::Value list = sessions_json(R"({
    "parsed": [{"session": "u", "cadence": "utility"}, {"session": "a", "cadence": "map-scan", "spawned_at": 9}],
    "progress": [{"session": "a", "now": "reading mail", "moved_at": 12}]})");
  EXPECT_EQ(map_progress(list, "rovu"), (MapProgress{12, 9, "reading mail"}));
  EXPECT_EQ(map_progress(sessions_json(R"({"parsed": [{"session": "a", "cadence": "map-scan"}]})"), "rovu"),
            MapProgress{});
  EXPECT_EQ(map_progress(sessions_json(R"({"parsed": [{"cadence": "map-scan"}]})"), "rovu"), std::nullopt);
  EXPECT_EQ(map_progress(sessions_json(R"({"progress": []})"), "rovu"), std::nullopt);
}

TEST(MapRounds, ActivityLines) {
  MapActivityFacts base;
  base.has_ask = true;
  base.asked_at = 1000;
  base.asked_clock = "14:05";
  base.ask_text = "Who should I call first?";
  base.today = "2026-12-16";
  base.home_view = "Radar";
  auto with = [&](auto change) {
    MapActivityFacts f = base;
    change(f);
    return activity_line(f);
  };
  const std::pair<std::string, std::string> cases[] = {
      {with([](auto& f) { f.ask_has_card = true; }),
       "What you asked at 14:05 needs a decision from you: it is under Needs you, on Radar."},
      {with([](auto& f) {
         f.running = true;
         f.has_ask = false;
       }),
       "Scanning your sources now. Questions it needs you for appear under Needs you."},
      {with([](auto& f) { f.running = true; }), "Working on what you asked at 14:05: “Who should I call first?”"},
      {with([](auto& f) { f.ask_done = true; }), "Did what you asked at 14:05: “Who should I call first?”."},
      {with([](auto& f) {
         f.ask_done = true;
         f.reply_text = std::string(300, 'r');
       }),
       "Reply to what you asked at 14:05: " + std::string(139, 'r') + "…"},
      {with([](auto& f) {
         f.ask_done = true;
         f.dismissed = 1000;
       }),
       "Nothing running. No scan has run yet."},
      {with([](auto& f) {
         f.ask_done = true;
         f.dismissed = 1000;
         f.last_update_day = "2026-03-05";
       }),
       "Nothing running. Last brought up to date on 5 Mar."},
      {with([](auto& f) {
         f.hold = HoldKind::usage_limit;
         f.hold_text = "17:00";
       }),
       "What you asked at 14:05 is waiting for your AI subscription's usage limit, which resets at 17:00. It carries "
       "on by itself then."},
      {with([](auto& f) {
         f.hold = HoldKind::usage_limit;
         f.ask_done = true;
       }),
       "The scan is waiting for your AI subscription's usage limit to reset. It carries on by itself then."},
      {with([](auto& f) {
         f.hold = HoldKind::retrying;
         f.hold_text = "09:10";
       }),
       "What you asked at 14:05 is waiting: the last try stopped before it finished, so it starts again by itself at "
       "09:10."},
      {with([](auto& f) {
         f.hold = HoldKind::retrying;
         f.has_ask = false;
       }),
       "The scan is waiting: the last try stopped before it finished, so it starts again by itself shortly."},
      {with([](auto& f) { f.hold = HoldKind::restarting; }),
       "It wasn't answering, so it's starting over on what you asked."},
      {with([](auto& f) {
         f.hold = HoldKind::restarting;
         f.ask_text.reset();
       }),
       "It wasn't answering, so it's starting over."},
      {with([](auto& f) {
         f.hold = HoldKind::signed_out;
         f.hold_text = "Claude Code";
       }),
       "What you asked at 14:05 is waiting: Claude Code is signed out on your computer. Sign in to it there, and it "
       "starts again by itself."},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
  EXPECT_EQ(with([](auto& f) {
              f.running = true;
              f.ask_text = std::string(70, 'q');
            }),
            "Working on what you asked at 14:05: “" + std::string(59, 'q') + "…”");
}

TEST(MapRounds, CardsOnAMap) {
  const std::vector<std::string> both{"rovu", "beta"};
  EXPECT_FALSE(card_belongs_to_map("rovu", std::nullopt, "beta", both));
  EXPECT_TRUE(card_belongs_to_map("rovu", std::nullopt, "beta", {"beta"}));
  EXPECT_FALSE(card_belongs_to_map("rovu", "content", "rovu", both));
  EXPECT_TRUE(card_belongs_to_map("rovu", "  ", "rovu", both));
  EXPECT_TRUE(card_belongs_to_map(std::string(), std::nullopt, std::nullopt, both));
  EXPECT_FALSE(card_belongs_to_map("rovu", std::nullopt, std::nullopt, both));
}

TEST(MapRounds, UtcStampsBothWays) {
  EXPECT_EQ(utc_stamp(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utc_stamp(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(utc_stamp(951782400), "2000-02-29T00:00:00Z");
  const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {" 1970-01-01T01:00:00+01:00 ", 0},
      {"1970-01-01T00:00:00.123456Z", 0},
      {"1970-01-01T00:00:00-00:30", 1800},
      {"1970-01-01 00:00:00Z", std::nullopt},
      {"1970-01-01T00:00:00z", std::nullopt},
      {"1970-01-01T00:00:00+0100", std::nullopt},
      {"1970-01-01T00:00:00.Z", 0},
      {"1970-13-01T00:00:00Z", 365 * 86400},
      {"1970-01-00T00:00:00Z", -86400},
      {"1970-01-01T00:00:61Z", 61},
      {"19x0-01-01T00:00:00Z", std::nullopt},
      {"2000-02-29T00:00:00Z", 951782400},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_utc_stamp(text), want) << text;
  for (std::int64_t t : {-86401LL, 0LL, 1700000000LL, 253402300799LL}) EXPECT_EQ(parse_utc_stamp(utc_stamp(t)), t);
}

TEST(MapRounds, ShortTextsAndDayLabels) {
  EXPECT_EQ(shorten_text("  abc  ", 3), "abc");
  EXPECT_EQ(shorten_text("abcd", 3), "ab…");
  EXPECT_EQ(shorten_text("åäöü", 3), "åä…");
  EXPECT_EQ(short_date_label("2026-03-05", "2026-12-16"), "5 Mar");
  EXPECT_EQ(short_date_label("2025-03-05", "2026-12-16"), "5 Mar 2025");
  EXPECT_EQ(short_date_label("2026-02-30", "2026-01-01"), "30 Feb");
  EXPECT_EQ(short_date_label("2026-13-01", "2026-01-01"), "2026-13-01");
  EXPECT_EQ(short_date_label("soon", "2026-01-01"), "soon");
  EXPECT_EQ(short_date_label("2026-03-05", ""), "5 Mar 2026");
  // In the person's language, where the table has the language's dates.
  EXPECT_EQ(short_date_label("2026-03-05", "2026-12-16", locale_chain("de")), "5. März");
  EXPECT_EQ(short_date_label("2025-03-05", "2026-12-16", locale_chain("de")), "5. März 2025");
  EXPECT_EQ(short_date_label("2026-03-05", "2026-12-16", locale_chain("en")), "5 Mar");
  EXPECT_EQ(short_date_label("soon", "2026-12-16", locale_chain("de")), "soon");
}

TEST(MapRounds, ActivityLinesInThePersonsLanguage) {
  MapActivityFacts f;
  f.has_ask = true;
  f.asked_at = 1000;
  f.asked_clock = "14:05";
  f.ask_text = "Wen soll ich zuerst anrufen?";
  f.today = "2026-12-16";
  f.home_view = "Karte";
  f.hold = HoldKind::usage_limit;
  f.hold_text = "18:30";
  const TextLocale de = locale_chain("de");
  EXPECT_EQ(activity_line(f, de),
            "Deine Frage von 14:05 wartet auf das Nutzungslimit deines KI-Abos, das um 18:30 zurückgesetzt wird. "
            "Danach geht es von selbst weiter.");
  f.hold = HoldKind::none;
  f.has_ask = false;
  f.last_update_day = "2026-03-05";
  EXPECT_EQ(activity_line(f, de), "Gerade läuft nichts. Zuletzt auf den neuesten Stand gebracht am 5. März.");
  EXPECT_EQ(activity_line(f), "Nothing running. Last brought up to date on 5 Mar.");
  // A language without its own texts reads English.
  EXPECT_EQ(activity_line(f, locale_chain("is")), activity_line(f));
}

}  // namespace
}  // namespace qm::decisions::maps
