// JSON forms of records that travel between the daemon, its helpers and the
// vault files: which keys are written, in which order, with which null and
// omit rules, and the exact failure texts of their readers.
#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core/models/calendar_plan.h"
#include "core/models/life_person.h"
#include "core/models/model_server_replies.h"
#include "core/models/period_close_records.h"
#include "core/models/photo_records.h"
#include "core/models/status_replies.h"
#include "core/models/testing/read_cases.h"
#include "core/models/vudu_wire.h"

namespace qm::models {
namespace {

using testing::from_value;
using testing::run;

// "ok", or the failure text of reading `text` as JSON text.
template <class T>
std::string from_text(std::string_view text) {
  auto read = codec::read_from_text<T>(text);
  return read ? "ok" : read.error().display();
}

template <class T>
std::string value_text(const T& record) {
  return json::to_text(codec::to_json_value(record));
}

TEST(ReplyForms, PeriodCloseRecordsWriteNullsAndLeaveOutTheirOptionalKeys) {
  RunSummary bare{.period = "2025-03"};
  EXPECT_EQ(value_text(bare), R"({"current_activity":null,"period":"2025-03","phase":null,"started_at":null,)"
                              R"("status":null,"updated_at":null})");
  EXPECT_EQ(codec::to_json_text(bare), R"({"period":"2025-03","status":null,"phase":null,"current_activity":null,)"
                                       R"("started_at":null,"updated_at":null})");
  RunSummary full = bare;
  full.books = "acme";
  full.closed_via = "outside";
  full.interruptions = {{"a", "b"}};
  EXPECT_EQ(
      codec::to_json_text(full),
      R"({"period":"2025-03","books":"acme","status":null,"phase":null,"current_activity":null,)"
      R"("started_at":null,"updated_at":null,"closed_via":"outside","interruptions":[{"started":"a","stopped":"b"}]})");
  EXPECT_EQ(value_text(RoundSummary{}),
            R"({"current_activity":null,"destinations":[],"produced":null,"scanned":null,"started_at":null,)"
            R"("status":null,"swept_from":null,"swept_to":null,"updated_at":null})");
  EXPECT_EQ(codec::to_json_text(RoundSummary{.destinations = {{.period = "2025-03"}}}),
            R"({"status":null,"current_activity":null,"swept_from":null,"swept_to":null,"scanned":null,)"
            R"("produced":null,"destinations":[{"period":"2025-03"}],"started_at":null,"updated_at":null})");
  const SetSummary set{.slug = "acme", .name = "Acme"};
  EXPECT_EQ(value_text(set), R"({"name":"Acme","recipient":null,"slug":"acme"})");
  EXPECT_EQ(codec::to_json_text(set), R"({"slug":"acme","name":"Acme","recipient":null})");
}

TEST(ReplyForms, LifePersonWritesAllTenKeys) {
  LifePerson ann;
  ann.name = "Ann";
  EXPECT_EQ(value_text(ann),
            R"({"best_photo":null,"child":false,"first_seen":null,"last_seen":null,"months":[],"name":"Ann",)"
            R"("photo_count":0,"relationship":null,"role":null,"slug":null})");
}

TEST(ReplyForms, PhotoAccessViewKeepsItsOrderOnlyWhenWrittenDirectly) {
  const PhotoAccessView view{.status = "denied", .granted = false, .photo_count = std::nullopt, .error = std::nullopt};
  EXPECT_EQ(codec::to_json_text(view), R"({"status":"denied","granted":false,"photo_count":null,"error":null})");
  EXPECT_EQ(value_text(GrantProbe{.pid = 7, .in_process = view, .helper = std::nullopt, .helper_error = "gone"}),
            R"({"helper":null,"helper_error":"gone","in_process":{"error":null,"granted":false,"photo_count":null,)"
            R"("status":"denied"},"pid":7})");
  run({
      {"view, two keys", from_value<PhotoAccessView>, R"({"status":"ok","granted":true})", "ok"},
      {"view without granted", from_value<PhotoAccessView>, R"({"status":"ok"})", "missing field `granted`"},
      {"view array of four", from_value<PhotoAccessView>, R"(["ok",true,null,null])", "ok"},
      {"view array of two", from_value<PhotoAccessView>, R"(["ok",true])",
       "invalid length 2, expected struct PhotoAccessView with 4 elements"},
      {"view negative count", from_value<PhotoAccessView>, R"({"status":"ok","granted":true,"photo_count":-1})",
       "invalid value: integer `-1`, expected u64"},
  });
}

TEST(ReplyForms, SpeechEngineEventsAreTaggedByType) {
  run({
      {"progress", from_text<VuduEvent>, R"({"type":"progress","progress":42,"other":[1]})", "ok"},
      {"segment, tag last", from_text<VuduEvent>, R"({"start":0,"end":2.5,"text":" hi","type":"segment"})", "ok"},
      {"segment, null speaker", from_text<VuduEvent>,
       R"({"type":"segment","start":0,"end":2.5,"text":"hi","speaker":null})", "ok"},
      {"capital tag", from_value<VuduEvent>, R"({"type":"Segment","start":0,"end":1,"text":"x"})",
       "unknown variant `Segment`, expected one of `progress`, `segment`, `result`, `error`"},
      {"speaker out of range", from_value<VuduEvent>,
       R"({"type":"segment","start":0,"end":1,"text":"x","speaker":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {"fractional progress", from_value<VuduEvent>, R"({"type":"progress","progress":12.5})",
       "invalid type: floating point `12.5`, expected i32"},
      {"result without text", from_value<VuduEvent>, R"({"type":"result"})", "missing field `text`"},
      {"segment without start", from_value<VuduEvent>, R"({"type":"segment","end":1,"text":"x"})",
       "missing field `start`"},
      {"no tag", from_value<VuduEvent>, R"({"text":"x"})", "missing field `type`"},
      {"empty array", from_value<VuduEvent>, R"([])", "missing field `type`"},
      {"bare text", from_value<VuduEvent>, R"("result")",
       "invalid type: string \"result\", expected internally tagged enum VuduEvent"},
      {"array result", from_value<VuduEvent>, R"(["result","done"])", "ok"},
      {"array result too long", from_value<VuduEvent>, R"(["result","done","more"])",
       "invalid length 2, expected 1 element in sequence"},
      {"array segment too short", from_value<VuduEvent>, R"(["segment",0,1,"x"])",
       "invalid length 3, expected struct variant VuduEvent::Segment with 4 elements"},
  });
  EXPECT_TRUE(from_text<VuduEvent>(R"({"type":"result","text":"x"} x)").starts_with("trailing characters"));
  EXPECT_TRUE(
      from_text<VuduEvent>(R"({"type":"result","type":"error","text":"x"})").starts_with("duplicate field `type`"));
}

TEST(ReplyForms, EngineAndModelServerReplies) {
  run({
      {"ready", from_text<ReadySignal>, R"({"status":"ready","port":900})", "ok"},
      {"ready array", from_text<ReadySignal>, R"(["ready",900])", "ok"},
      {"ready, others skipped", from_text<ReadySignal>,
       R"({"port":900,"pid":1,"model":null,"x":{"y":[]},"status":"r"})", "ok"},
      {"ready newline", from_text<ReadySignal>, "{\"status\":\"ready\",\"port\":65535}\n", "ok"},
      {"port alone", from_value<ReadySignal>, R"({"port":900})", "missing field `status`"},
      {"status alone", from_value<ReadySignal>, R"({"status":"ready"})", "missing field `port`"},
      {"array of one", from_value<ReadySignal>, R"(["ready"])",
       "invalid length 1, expected struct ReadySignal with 2 elements"},
      {"port too large", from_value<ReadySignal>, R"({"status":"r","port":65536})",
       "invalid value: integer `65536`, expected u16"},
      {"port negative", from_value<ReadySignal>, R"({"status":"r","port":-1})",
       "invalid value: integer `-1`, expected u16"},
      {"port as text", from_value<ReadySignal>, R"({"status":"r","port":"900"})",
       "invalid type: string \"900\", expected u16"},
      {"bare text", from_value<ReadySignal>, R"("ready")",
       "invalid type: string \"ready\", expected struct ReadySignal"},
      {"generate", from_text<GenerateResponse>,
       R"({"model":"m","created_at":"t","response":"{}","done":true,"context":[1,2],"total_duration":5})", "ok"},
      {"generate without response", from_value<GenerateResponse>, R"({"done":true})", "missing field `response`"},
  });
  EXPECT_TRUE(
      from_text<ReadySignal>(R"({"status":"r","port":900}{"status":"r","port":1})").starts_with("trailing characters"));
  EXPECT_TRUE(from_text<ReadySignal>(R"({"status":"r","port":900,"port":900})").starts_with("duplicate field `port`"));
  EXPECT_TRUE(from_text<ReadySignal>(R"({"status":"r","port":9e2})").starts_with("invalid type: floating point"));
}

TEST(ReplyForms, CalendarPlansReadWholeOrNotAtAll) {
  const std::string event = R"({"title":"Swim","start":"2026-05-04T17:00"})";
  run({
      {"plan, no preapproved", from_value<CalendarPlan>,
       R"({"week":"2026-05-04","calendar":"Family","card":null,"events":[)" + event + "]}", "ok"},
      {"plan, null preapproved", from_value<CalendarPlan>,
       R"({"week":"w","calendar":"c","events":[],"preapproved":null})", "invalid type: null, expected a sequence"},
      {"plan without events", from_value<CalendarPlan>, R"({"week":"w","calendar":"c"})", "missing field `events`"},
      {"event alarms", from_value<CalendarPlan>,
       R"({"week":"w","calendar":"c","events":[{"title":"t","start":"2026-05-04","alarms":[10,60],"kind":"party"}]})",
       "ok"},
      {"negative alarm", from_value<CalendarPlan>,
       R"({"week":"w","calendar":"c","events":[{"title":"t","start":"s","alarms":[-5]}]})",
       "invalid value: integer `-5`, expected u32"},
      {"fractional alarm", from_value<CalendarPlan>,
       R"({"week":"w","calendar":"c","events":[{"title":"t","start":"s","alarms":[1.5]}]})",
       "invalid type: floating point `1.5`, expected u32"},
      {"alarm too large", from_value<CalendarPlan>,
       R"({"week":"w","calendar":"c","events":[{"title":"t","start":"s","alarms":[4294967296]}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {"array of four", from_value<CalendarPlan>, R"(["w","c",null,[]])", "ok"},
      {"array of three", from_value<CalendarPlan>, R"(["w","c",null])",
       "invalid length 3, expected struct CalendarPlan with 5 elements"},
      {"array of two", from_value<CalendarPlan>, R"(["w","c"])",
       "invalid length 3, expected struct CalendarPlan with 5 elements"},
      {"array of one", from_value<CalendarPlan>, R"(["w"])",
       "invalid length 1, expected struct CalendarPlan with 5 elements"},
      {"event of two", from_value<CalendarEvent>, R"(["t","s"])", "ok"},
  });
  auto plan =
      codec::read_from_text<CalendarPlan>(R"({"week":"w","calendar":"c","events":[{"title":"t","start":"s"}]})");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->card, std::nullopt);
  EXPECT_EQ(plan->events.at(0).kind, "");
  EXPECT_TRUE(plan->preapproved.empty());
}

// The plug-in's state reaches the page as it came: a version left out stays
// out, a null stays null, and a key of another build is kept.
TEST(ReplyForms, ThePluginStateKeepsAKeyLeftOutApartFromANull) {
  const std::string_view replies[] = {
      R"({})",
      R"({"bundled_version":null,"installed":true})",
      R"({"bundled_version":"1.2","extra":[1],"installed_version":null,"plugin_dir":"/n"})",
  };
  for (std::string_view reply : replies) {
    auto read = codec::read_from_text<ObsidianStatusReply>(reply);
    ASSERT_TRUE(read) << reply << ": " << read.error().display();
    EXPECT_EQ(value_text(*read), reply);
  }
  auto read = codec::read_from_text<ObsidianStatusReply>(R"({"installed_version":null})");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->bundled_version.sent);
  EXPECT_TRUE(read->installed_version.sent);
  EXPECT_TRUE(read->installed_version.value.is_null());
  EXPECT_FALSE(codec::read_from_text<ObsidianStatusReply>(R"({"installed":"yes"})"));
}

}  // namespace
}  // namespace qm::models
