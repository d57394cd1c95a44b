#include "desktop-app/terminal/running_sessions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "decisions/language.h"
#include "desktop-app/screen_kit/app_log.h"

namespace qm::desktop {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;

std::string list_text(std::string_view reply) {
  auto value = json::parse(reply);
  return codec::to_json_text(
      sessions_list_of(value ? std::optional<json::Value>(std::move(*value)) : std::nullopt, kNow));
}

TEST(RunningSessions, TheAgeOfASession) {
  const std::pair<std::optional<std::int64_t>, std::string_view> cases[] = {
      {std::nullopt, "started at an unknown time"},
      {kNow - 30, "just started"},
      {kNow + 500, "just started"},
      {kNow - 90, "1 min ago"},
      {kNow - 3599, "59 min ago"},
      {kNow - 3600, "about an hour ago"},
      {kNow - 7200, "2 hours ago"},
      {kNow - 172799, "47 hours ago"},
      {kNow - 172800, "2 days ago"},
  };
  for (const auto& [spawned, text] : cases) EXPECT_EQ(started_ago_text(spawned, kNow), text);
}

TEST(RunningSessions, RowsTheirStatesAndTheirTitles) {
  EXPECT_EQ(list_text(R"({"ok":true})"),
            R"({"empty":"Nothing is running right now.","now":1800000000,"ok":true,"rows":[]})");
  const std::string couldnt =
      R"({"empty":"Couldn't ask the daemon what's running, so this list is not an answer.","ok":false})";
  EXPECT_EQ(list_text(R"({"ok":false,"parsed":[{"session":"a"}]})"), couldnt);
  EXPECT_EQ(list_text(R"([1])"), couldnt);
  EXPECT_EQ(list_text(R"({"ok":"true"})"), couldnt);
  const std::string reply = R"({"ok":true,
    "parsed":[{"session":"a"},{"session":"b","cadence":"nightly","period":"2026-05","spawned_at":1799996400},
              {"session":"c","cadence":"studio","map":"Harbour"},{"session":"d","cadence":"studio","spawned_at":1.5},
              {"cadence":"x"},{"session":"a","spawned_at":1799999990}],
    "limits":[{"session":"b","message":"at the limit"},{"session":"c"}],
    "signed_out":[{"session":"c","message":"sign in"},{"message":"no name"}]})";
  auto value = json::parse(reply);
  ASSERT_TRUE(value.has_value());
  const json::Value list = codec::to_json_value(sessions_list_of(std::move(*value), kNow));
  const auto& rows = list.find("rows")->as_array();
  ASSERT_EQ(rows.size(), 5u);
  const auto row = [&](std::size_t i) { return json::to_text(rows[i]); };
  EXPECT_EQ(
      row(0),
      R"({"activity":null,"badge_key":null,"detail":"started at an unknown time","name":"a","spawned_at":1799999990,"state":"working","title":"A session you started","why":null})");
  EXPECT_EQ(
      row(1),
      R"({"activity":null,"badge_key":"badge_waiting_capacity","detail":"nightly · about an hour ago","name":"b","spawned_at":1799996400,"state":"parked","title":"2026-05","why":"at the limit"})");
  // In both lists: waiting for the sign-in.
  EXPECT_EQ(
      row(2),
      R"({"activity":null,"badge_key":"badge_needs_sign_in","detail":"studio · started at an unknown time","name":"c","spawned_at":null,"state":"signed_out","title":"The Harbour studio is working.","why":"sign in"})");
  // A studio without a map; a fractional start counts as none.
  EXPECT_EQ(
      row(3),
      R"({"activity":null,"badge_key":null,"detail":"studio · started at an unknown time","name":"d","spawned_at":null,"state":"working","title":"It hasn't said which period yet","why":null})");
  EXPECT_EQ(json::to_text(rows[4].find("detail") ? *rows[4].find("detail") : json::Value()), R"("just started")");
}

TEST(RunningSessions, TheDaemonsOwnRoundsAreNamedAsItsOwn) {
  struct Case {
    std::string session, title, detail;
  };
  const Case cases[] = {
      {"tf-browser-verify-v0a1b2c3d-1799999400", "A round the background helper started itself", "10 min ago"},
      {"tf-troubleshoot-v0a1b2c3d", "A round the background helper started itself", "started at an unknown time"},
      {"tf-yours-v0a1b2c3d-1799999400", "A session you started", "started at an unknown time"},
      {"tf-setup-signin-v0a1b2c3d", "A session you started", "started at an unknown time"},
  };
  for (const Case& c : cases) {
    const json::Value list = codec::to_json_value(
        sessions_list_of(*json::parse(R"({"ok":true,"parsed":[{"session":")" + c.session + R"("}]})"), kNow));
    const json::Value& row = list.find("rows")->as_array().at(0);
    EXPECT_EQ(row.find("title")->as_string().view(), c.title) << c.session;
    EXPECT_EQ(row.find("detail")->as_string().view(), c.detail) << c.session;
  }
}

// A session paused while its keeper is stopped says so, before any other
// state; a session that ended where no one saw it end (the computer
// restarted, or no daemon followed it), or was ended for its keeper, is
// listed as ended, by when, and never twice beside a live one of its name;
// every other end, and the end of a check the daemon ran for itself, is not
// listed. The words are the person's.
TEST(RunningSessions, APausedKeeperAndAnUnseenEndAreSaidInThePersonsWords) {
  const std::string reply = R"({"ok":true,
    "parsed":[{"session":"tf-yours-v0a1b2c3d-1799990000","spawned_at":1799990000},{"session":"b","cadence":"nightly"}],
    "signed_out":[{"session":"b","message":"sign in"}],
    "keeper_stopped":[{"session":"b","message":"Paused"}],
    "completed":[{"session":"tf-yours-v0a1b2c3d-1700000000","reason":"restart","at":"2026-01-01T08:00:00Z"},
                 {"session":"tf-dreamer-nightly-v0a1b2c3d-1799000000","reason":"ended-unwatched","at":"2027-01-03T10:00:00Z"},
                 {"session":"tf-dreamer-nightly-v0a1b2c3d-1799100000","reason":"sentinel","at":"2027-01-03T11:00:00Z"},
                 {"session":"tf-yours-v0a1b2c3d-1799990000","reason":"restart","at":"2027-01-03T12:00:00Z"},
                 {"session":"tf-yours-v0a1b2c3d-1","at":"2027-01-03T12:00:00Z"},
                 {"session":"tf-yours-v0a1b2c3d-1799900000","reason":"keeper-gone","at":"2027-01-03T13:00:00Z"},
                 {"session":"tf-utility-v0a1b2c3d-1799000000","reason":"ended-unwatched","at":"2027-01-03T10:00:00Z"}]})";
  const decisions::TextLocale de = decisions::shown_in_page(decisions::locale_chain("de"));
  const json::Value list = codec::to_json_value(sessions_list_of(*json::parse(reply), kNow, de));
  const auto& rows = list.find("rows")->as_array();
  ASSERT_EQ(rows.size(), 5u) << json::to_text(list);
  const auto text = [&](std::size_t i, const char* key) {
    const json::Value* v = rows[i].find(key);
    return v != nullptr && v->is_string() ? std::string(v->as_string().view()) : std::string("null");
  };
  const auto word = [&](const char* key) { return decisions::ui_word("sessions", key, {}, de); };
  EXPECT_EQ(text(0, "state"), "working");
  EXPECT_EQ(text(1, "state"), "keeper_stopped");
  EXPECT_EQ(text(1, "badge_key"), "badge_keeper_stopped");
  EXPECT_EQ(text(1, "why"), word("keeper_stopped_status"));
  EXPECT_EQ(word("keeper_stopped_status"), "Angehalten: der Hüter des Tresors wurde gestoppt");

  EXPECT_EQ(text(2, "name"), "tf-yours-v0a1b2c3d-1700000000");
  EXPECT_EQ(text(2, "state"), "ended");
  EXPECT_EQ(text(2, "badge_key"), "badge_ended");
  EXPECT_EQ(text(2, "title"), "A session you started");
  EXPECT_EQ(text(2, "detail"), word("row_ended_restart"));
  EXPECT_EQ(text(2, "ended_at"), "2026-01-01T08:00:00Z");
  EXPECT_EQ(json::to_text(*rows[2].find("spawned_at")), "1700000000");
  EXPECT_EQ(text(3, "detail"), word("row_ended_unwatched"));
  EXPECT_EQ(text(3, "title"), "It hasn't said which period yet");
  EXPECT_EQ(text(3, "ended_at"), "2027-01-03T10:00:00Z");
  EXPECT_EQ(text(4, "detail"), word("row_ended_keeper_gone"));
  EXPECT_EQ(text(4, "ended_at"), "2027-01-03T13:00:00Z");
  // A live row has no end.
  EXPECT_EQ(rows[0].find("ended_at"), nullptr);
}

TEST(RunningSessions, TheSameCountsAreLoggedOnceInTenMinutes) {
  const auto count = [] {
    std::ifstream in(app_log_path(), std::ios::binary);
    const std::string log(std::istreambuf_iterator<char>(in), {});
    std::size_t n = 0;
    for (auto at = log.find("running=7 parked=0"); at != std::string::npos; at = log.find("running=7 parked=0", at + 1))
      ++n;
    return n;
  };
  const std::string seven =
      R"({"ok":true,"parsed":[{"session":"1"},{"session":"2"},{"session":"3"},{"session":"4"},{"session":"5"},{"session":"6"},{"session":"7"}]})";
  const std::size_t before = count();
  list_text(seven);
  list_text(seven);
  EXPECT_EQ(count(), before + 1);
  list_text(R"({"ok":true})");
  list_text(seven);
  EXPECT_EQ(count(), before + 2);
}

}  // namespace
}  // namespace qm::desktop
