#include "core/models/config_codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "core/models/calendar_event.h"
#include "core/models/film_edit_list.h"
#include "core/models/life_person.h"
#include "core/models/queued_note.h"
#include "core/models/testing/read_cases.h"
#include "core/models/tool_params.h"
#include "core/models/vault_layout.h"
#include "platform/secret_box.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "core/models/testing/config_read_cases.h"

namespace qm::models {
namespace {

using namespace qm::models::config_cases;
using testing::Case;
using testing::from_value;
using testing::run;

// ---- records of other subsystems declared beside these ----

TEST(OtherRecordsTest, FilmEditList) {
  const auto edl = from_value<Edl>;
  run({
      {"misspelt key", edl, R"({"out": "f.mp4", "shot": []})",
       "unknown field `shot`, expected one of `out`, `width`, `height`, `fps`, `style`, `shots`, `music`, "
       "`music_db`, `end_line`, `font`"},
      {"without out", edl, R"({"shots": []})", "missing field `out`"},
      {"without shots", edl, R"({"out": "f.mp4"})", "missing field `shots`"},
      {"null shots", edl, R"({"out": "f.mp4", "shots": null})", "invalid type: null, expected a sequence"},
      {"float width", edl, R"({"out": "f.mp4", "shots": [], "width": 1080.0})",
       "invalid type: floating point `1080.0`, expected u32"},
      {"empty shot", edl, R"({"out": "f.mp4", "shots": [{}]})", "ok"},
      {"unknown shot key", edl, R"({"out": "f.mp4", "shots": [{"photos": "x"}]})",
       "unknown field `photos`, expected one of `photo`, `file`, `clip`, `card`, `seconds`, `motion`, `focus`, "
       "`caption`, `tag`, `transition`, `from`, `sound`, `background`"},
      {"short focus", edl, R"({"out": "f.mp4", "shots": [{"focus": [0.5]}]})",
       "invalid length 1, expected an array of length 2"},
      {"long focus", edl, R"({"out": "f.mp4", "shots": [{"focus": [0.5, 0.5, 0.5]}]})",
       "invalid length 3, expected fewer elements in array"},
      {"null card", edl, R"({"out": "f.mp4", "shots": [{"card": null}]})", "ok"},
      {"empty card", edl, R"({"out": "f.mp4", "shots": [{"card": {}}]})", "ok"},
      {"null card lines", edl, R"({"out": "f.mp4", "shots": [{"card": {"lines": null}}]})",
       "invalid type: null, expected a sequence"},
      {"card key in capitals", edl, R"({"out": "f.mp4", "shots": [{"card": {"Title": "x"}}]})",
       "unknown field `Title`, expected `title` or `lines`"},
      {"array short of shots", edl, R"(["f.mp4", null, null, null, null])",
       "invalid length 5, expected struct Edl with 10 elements"},
      {"array to shots", edl, R"(["f.mp4", null, null, null, null, []])", "ok"},
      {"array null shots", edl, R"(["f.mp4", null, null, null, null, null])",
       "invalid type: null, expected a sequence"},
      {"empty shot array", from_value<Shot>, "[]", "ok"},
      {"card [null, null]", from_value<Card>, "[null, null]", "invalid type: null, expected a sequence"},
      {"film params empty", from_value<RenderFilmParams>, "{}", "ok"},
  });
  auto shot = codec::read_from_text<Shot>(R"({"focus": [1, 2], "card": {"lines": ["a"]}})");
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->focus, (std::array<double, 2>{1.0, 2.0}));
  EXPECT_EQ(shot->card, (Card{std::nullopt, {"a"}}));
  auto params = codec::read_from_text<RenderFilmParams>(R"({"edl": {"out": "x", "n": [1]}})");
  ASSERT_TRUE(params);
  ASSERT_TRUE(params->edl && params->edl->is_object());
  EXPECT_EQ(json::to_text(*params->edl), R"({"n":[1],"out":"x"})");
}

TEST(OtherRecordsTest, QueuedNoteCalendarEventAndPerson) {
  const std::string note = R"("id": "n1", "cadence": "daily", "note": "hi", "queued_at": "2026-05-04T14:03:22+02:00")";
  run({
      {"note, required keys", from_value<QueuedNote>, "{" + note + "}", "ok"},
      {"note null from", from_value<QueuedNote>, "{" + note + R"(, "from": null})",
       "invalid type: null, expected a string"},
      {"note float attempts", from_value<QueuedNote>, "{" + note + R"(, "attempts": 2.0})",
       "invalid type: floating point `2.0`, expected u32"},
      {"note negative attempts", from_value<QueuedNote>, "{" + note + R"(, "attempts": -1})",
       "invalid value: integer `-1`, expected u32"},
      {"note null next try", from_value<QueuedNote>, "{" + note + R"(, "next_try": null})",
       "invalid type: null, expected i64"},
      {"note array of nine", from_value<QueuedNote>, R"(["n", "c", null, null, null, "hi", null, "", "t"])", "ok"},
      {"note array of three", from_value<QueuedNote>, R"(["n", "c", null])",
       "invalid length 5, expected struct QueuedNote with 12 elements"},
      {"note array of seven", from_value<QueuedNote>, R"(["n", "c", null, null, null, "hi", null])",
       "invalid length 8, expected struct QueuedNote with 12 elements"},
      {"note null twelfth", from_value<QueuedNote>,
       R"(["n", "c", null, null, null, "hi", null, "", "t", 0, null, null])", "invalid type: null, expected i64"},
      {"event, title and start", from_value<CalendarEvent>, R"({"title": "t", "start": "s"})", "ok"},
      {"event negative alarm", from_value<CalendarEvent>, R"({"title": "t", "start": "s", "alarms": [15, -5]})",
       "invalid value: integer `-5`, expected u32"},
      {"event without title", from_value<CalendarEvent>, R"({"start": "s"})", "missing field `title`"},
      {"event array of one", from_value<CalendarEvent>, R"(["t"])",
       "invalid length 1, expected struct CalendarEvent with 5 elements"},
      {"person []", from_value<Person>, "[]", "ok"},
      {"person [null]", from_value<Person>, "[null]", "invalid type: null, expected a string"},
      {"person negative count", from_value<Person>, R"(["n", null, null, -1])",
       "invalid value: integer `-1`, expected u32"},
      {"person null months", from_value<Person>, R"(["n", null, null, 0, null, null, null, null])",
       "invalid type: null, expected a sequence"},
      {"person first four", from_value<Person>, R"(["n", "s", "friend", 3])", "ok"},
  });
  auto q = codec::read_from_text<QueuedNote>("{" + note + "}");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->from, "");
  EXPECT_EQ(q->attempts, 0u);
  EXPECT_EQ(q->next_try, 0);
  EXPECT_EQ(codec::to_json_text(*q),
            R"({"id":"n1","cadence":"daily","period":null,"map":null,"books":null,"note":"hi","after":null,)"
            R"("from":"","queued_at":"2026-05-04T14:03:22+02:00","attempts":0,"last_error":null,"next_try":0})");
}

}  // namespace
}  // namespace qm::models
