#include "core/models/life_replies.h"

#include <gtest/gtest.h>

#include <limits>

#include "core-lib/codec/codec.h"
#include "core-lib/codec/json_writer.h"

namespace qm::models {
namespace {

TEST(LifeReplies, FilmSetWithoutChatOrPoster) {
  FilmView film{"f1", "Spring", "family", "warm", "en", "films/f1.mp4", {}, {}, 
                std::numeric_limits<double>::quiet_NaN(), "studio", "0.10", 1.5, "", true, "Films/f1.mp4", {}, {},
                "/v/Films/f1.mp4", {}};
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

TEST(LifeReplies, FirstRunState) {
  EXPECT_EQ(codec::to_json_text(FirstRunState{first_run::NotStarted{}}), R"({"state":"not_started"})");
  EXPECT_EQ(codec::to_json_text(FirstRunState{first_run::Waiting{"Who?", {}, {}, "c.md"}}),
            R"({"state":"waiting","question":"Who?","note":null,"prompt":null,"card":"c.md"})");
  EXPECT_EQ(codec::to_json_text(FirstRunState{first_run::Answered{"c.md"}}), R"({"state":"answered","card":"c.md"})");
  EXPECT_EQ(codec::to_json_text(FirstRunState{first_run::Done{}}, json::Layout::pretty),
            "{\n  \"state\": \"done\"\n}");
}

}  // namespace
}  // namespace qm::models
