#include "core/models/life_replies.h"

#include <gtest/gtest.h>

#include <limits>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core/models/life_story.h"

namespace qm::models {
namespace {

TEST(LifeReplies, FilmSetWithoutChatOrPoster) {
  FilmView film{
      "f1",     "Spring", "family", "warm", "en", "films/f1.mp4", {}, {}, std::numeric_limits<double>::quiet_NaN(),
      "studio", "0.10",   1.5,      "",     true, "Films/f1.mp4", {}, {}, "/v/Films/f1.mp4",
      {}};
  FilmSetView set{"s1", "home", "2025-03", {}, "March", {film}};
  EXPECT_EQ(codec::to_json_text(set),
            R"({"set":"s1","studio":"home","period":"2025-03","event":null,"title":"March","films":[)"
            R"({"id":"f1","title":"Spring","audience":"family","style":"warm","language":"en","file":"films/f1.mp4",)"
            R"("seconds":null,"made_with":"studio","cost":"0.10","minutes":1.5,"note":"","kept":true,)"
            R"("file_path":"Films/f1.mp4","chat_path":null,"poster_path":null,"file_abs":"/v/Films/f1.mp4",)"
            R"("poster_abs":null}]})");
}

TEST(LifeReplies, EventPieceAsValue) {
  EventPiece piece{"Life/e.md", "Trip", {}, {}, "2025", "done", {"a.jpg"}, "Body"};
  EXPECT_EQ(json::to_text(codec::to_json_value(piece)),
            R"({"body":"Body","end":null,"path":"Life/e.md","period":"2025","photos":["a.jpg"],"start":null,)"
            R"("status":"done","title":"Trip"})");
}

// What the daemon writes, the desktop reads back as the same record: a key
// written null must be one the reader takes as none.
template <class T>
void expect_read_back(const T& reply, std::string_view wire) {
  const std::string text = json::to_text(codec::to_json_value(reply));
  EXPECT_EQ(text, wire);
  auto read = codec::read_from_text<T>(text);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(json::to_text(codec::to_json_value(*read)), text);
}

TEST(LifeReplies, RepliesReadBackAsTheirRecords) {
  expect_read_back(LifeMapView{.people = 2, .screen = json::Value(), .svg = std::nullopt},
                   R"({"ok":true,"people":2,"screen":null,"svg":null})");
  json::Value screen = json::Value::object();
  screen["rings"] = json::Value::array();
  expect_read_back(LifeMapView{.people = 0, .screen = screen, .svg = "<svg/>"},
                   R"({"ok":true,"people":0,"screen":{"rings":[]},"svg":"<svg/>"})");
  expect_read_back(
      HomeNarrative{.eras = NarrativeNote{"## One", "2025-01-02T03:04:05+00:00", "/v/eras.md"}, .life_dir = "/v/life"},
      R"({"biography":null,"current_context":null,"eras":{"body":"## One",)"
      R"("modified_at":"2025-01-02T03:04:05+00:00","path":"/v/eras.md"},"life_dir":"/v/life",)"
      R"("long_horizon":null,"may_need_attention":null})");
  expect_read_back(TrailSyncScheduled{}, R"({"ok":true,"scheduled":null})");
  expect_read_back(LifeMapPerson{.kind = "Friend",
                                 .log = {{"2025-01-02", "met", "coffee"}},
                                 .name = "Ada",
                                 .who = {{RelationKind::friend_, "people_who_friend"}}},
                   R"({"kind":"Friend","log":[{"date":"2025-01-02","event":"met","what":"coffee"}],"months":[],)"
                   R"("name":"Ada","ok":true,"ring":"","sector":"","slug":"","who":[{"key":"friend",)"
                   R"("label_key":"people_who_friend"}]})");
  expect_read_back(LifeEvents{.events = {EventPiece{"Life/e.md", "Trip", {}, "2025-02", "2025", "done", {}, ""}},
                              .period = "2025-01"},
                   R"({"events":[{"body":"","end":"2025-02","path":"Life/e.md","period":"2025","photos":[],)"
                   R"("start":null,"status":"done","title":"Trip"}],"period":"2025-01"})");
  // A piece's copies and times taken are left out when empty, and read as empty.
  LifePiecesView piece;
  piece.piece.slug = "2024-03";
  const std::string text = codec::to_json_text(piece);
  EXPECT_EQ(text.find("copies"), std::string::npos);
  auto read = codec::read_from_text<LifePiecesView>(text);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_TRUE(read->copies.empty() && read->taken.empty());
}

TEST(LifeReplies, FirstRunState) {
  EXPECT_EQ(codec::to_json_text(FirstRunState{first_run::NotStarted{}}), R"({"state":"not_started"})");
  EXPECT_EQ(codec::to_json_text(FirstRunState{first_run::Waiting{"Who?", {}, {}, "c.md"}}),
            R"({"state":"waiting","question":"Who?","note":null,"prompt":null,"card":"c.md"})");
  EXPECT_EQ(codec::to_json_text(FirstRunState{first_run::Answered{"c.md"}}), R"({"state":"answered","card":"c.md"})");
  EXPECT_EQ(codec::to_json_text(FirstRunState{first_run::Done{}}, json::Layout::pretty), "{\n  \"state\": \"done\"\n}");
}

}  // namespace
}  // namespace qm::models
