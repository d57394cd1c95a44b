// The readers of tool parameter records on the arguments agents send.
#include <cstddef>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core/models/testing/read_cases.h"
#include "core/models/tool_params.h"

namespace qm::models {
namespace {

using testing::from_value;
using testing::run;

// The arguments of the test below: the record read, the JSON and "ok" or
// the failure text.
const std::vector<testing::Case> kAgentArgumentCases = {
    {"ask, empty", from_value<AskQuestionParams>, "{}", "missing field `question`"},
    {"ask, capital key", from_value<AskQuestionParams>, R"({"Question": "q"})", "missing field `question`"},
    {"ask, key with a trailing blank", from_value<AskQuestionParams>, R"({"question ": "q"})",
     "missing field `question`"},
    {"ask, question null", from_value<AskQuestionParams>, R"({"question": null})",
     "invalid type: null, expected a string"},
    {"ask, extra key of any value", from_value<AskQuestionParams>, R"({"question": "q", "extra": [1, {"a": [2]}]})",
     "ok"},
    {"ask, list null", from_value<AskQuestionParams>, R"({"question": "q", "related_entities": null})",
     "invalid type: null, expected a sequence"},
    {"ask, first wrong key in key order", from_value<AskQuestionParams>, R"({"urgency": 2, "about": 1})",
     "invalid type: integer `1`, expected a string"},
    {"ask, actions of both forms", from_value<AskQuestionParams>,
     R"({"question": "q", "suggested_actions": ["Yes", {"label": "No", "answer": "n"}, {"label": "Later"}]})", "ok"},
    {"ask, action without label", from_value<AskQuestionParams>,
     R"({"question": "q", "suggested_actions": [{"answer": "n"}]})",
     "data did not match any variant of untagged enum Either"},
    {"answer, slug alone", from_value<AnswerQuestionParams>, R"({"slug": "s"})", "missing field `answer`"},
    {"answer, neither", from_value<AnswerQuestionParams>, R"({"answer": "a"})", "missing field `slug`"},
    {"answer, two-element array", from_value<AnswerQuestionParams>, R"(["s", "a"])",
     "invalid length 2, expected struct AnswerQuestionParams with 5 elements"},
    {"answer, three-element array", from_value<AnswerQuestionParams>, R"(["s", "a", null])", "ok"},
    {"dismiss, other case", from_value<DismissQuestionParams>, R"({"Slug": "s"})", "missing field `slug`"},
    {"dismiss, array of one", from_value<DismissQuestionParams>, R"(["s"])",
     "invalid length 1, expected struct DismissQuestionParams with 4 elements"},
    {"dismiss, array of two", from_value<DismissQuestionParams>, R"(["s", null])", "ok"},
    {"questions, fractional limit", from_value<ListQuestionsParams>, R"({"limit": 10.5})",
     "invalid type: floating point `10.5`, expected u32"},
    {"questions, negative limit", from_value<ListQuestionsParams>, R"({"limit": -1})",
     "invalid value: integer `-1`, expected u32"},
    {"questions, array of one", from_value<ListQuestionsParams>, R"(["open"])",
     "invalid length 1, expected struct ListQuestionsParams with 2 elements"},
    {"brief, no brief", from_value<StudioBriefParams>, R"({"studio": "s", "title": "t"})", "missing field `brief`"},
    {"brief, nothing", from_value<StudioBriefParams>, "{}", "missing field `studio`"},
    {"brief, short array", from_value<StudioBriefParams>, R"(["s", "t"])",
     "invalid length 2, expected struct StudioBriefParams with 8 elements"},
    {"brief, three elements", from_value<StudioBriefParams>, R"(["s", "t", "b"])", "ok"},
    {"job, no title", from_value<WorkstreamJobParams>, R"({"workstream": "w", "job": "j"})", "missing field `title`"},
    {"areas, two elements", from_value<ListAreasParams>, R"(["a", "b"])",
     "invalid length 2, expected fewer elements in array"},
    {"schedule, empty", from_value<ScheduleRoundParams>, "{}", "ok"},
    {"review, paths empty", from_value<OpenReviewParams>, R"({"paths": []})", "ok"},
    {"map, name null", from_value<CreateMapParams>, R"({"name": null})", "invalid type: null, expected a string"},
    {"map, shared a list", from_value<CreateMapParams>, R"({"name": "n", "shared": ["a"]})",
     "invalid type: sequence, expected a string"},
    {"lwf review, path alone", from_value<LwfReviewParams>, R"(["p"])", "ok"},
    {"lwf review, check as text", from_value<LwfReviewParams>, R"({"path": "p", "send_check": "yes"})",
     R"(invalid type: string "yes", expected a boolean)"},
    {"companies, action wrong before query", from_value<LwfCompaniesParams>, R"({"action": 5, "limit": "x"})",
     "invalid type: integer `5`, expected a string"},
    {"companies, query value wrong", from_value<LwfCompaniesParams>, R"({"cursor": 1, "action": "find"})",
     "invalid type: integer `1`, expected a string"},
    {"company query, whole float limit", from_value<CompanyQuery>, R"({"limit": 25.0})",
     "invalid type: floating point `25.0`, expected u32"},
    {"company query, huge limit", from_value<CompanyQuery>, R"({"limit": 5000000000})",
     "invalid value: integer `5000000000`, expected u32"},
    {"company query, follow as text", from_value<CompanyQuery>, R"({"follow": "true"})",
     R"(invalid type: string "true", expected a boolean)"},
    {"books, prose alone", from_value<PeriodCloseCreateBooksParams>, R"({"prose": "p"})", "missing field `name`"},
    {"set, five elements", from_value<CreateSetParams>, R"(["n", null, null, null, null])",
     "invalid length 5, expected fewer elements in array"},
    {"set, empty array", from_value<CreateSetParams>, "[]",
     "invalid length 0, expected struct CreateSetParams with 4 elements"},
    {"phase, steps as an array", from_value<PeriodCloseSetPhaseParams>,
     R"({"period": "2026-05", "steps": [{"key": "collect"}]})", "invalid type: sequence, expected a string"},
    {"deliverable, sort order past i64", from_value<PeriodCloseUpsertDeliverableParams>,
     R"({"period": "p", "key": "k", "label": "l", "sort_order": 9223372036854775808})",
     "invalid value: integer `9223372036854775808`, expected i64"},
    {"material, amount true", from_value<PeriodCloseUpsertMaterialParams>, R"({"line_key": "k", "amount": true})",
     "invalid type: boolean `true`, expected f64"},
    {"material, amount as text", from_value<PeriodCloseUpsertMaterialParams>, R"({"line_key": "k", "amount": "12"})",
     R"(invalid type: string "12", expected f64)"},
    {"material, whole float sort order", from_value<PeriodCloseUpsertMaterialParams>,
     R"({"line_key": "k", "sort_order": 2.0})", "invalid type: floating point `2.0`, expected i64"},
    {"material, nothing", from_value<PeriodCloseUpsertMaterialParams>, "{}", "missing field `line_key`"},
    {"record, no kind", from_value<PeriodCloseRecordParams>, R"({"period": "p", "text": "t"})", "missing field `kind`"},
    {"sent, period alone", from_value<PeriodCloseMarkSentParams>, R"({"period": "p"})", "missing field `evidence`"},
    {"sent, nothing", from_value<PeriodCloseMarkSentParams>, "{}", "missing field `period`"},
    {"sent, keys padded", from_value<PeriodCloseMarkSentParams>, R"({" period": "p", "evidence\t": "e"})",
     "missing field `period`"},
    {"calendar, events any value", from_value<WeekAheadCalendarParams>,
     R"({"action": "propose", "week": "2026-05-04", "events": 5})", "ok"},
    {"timeline, nothing", from_value<MonthTimelineParams>, "{}", "missing field `month`"},
    {"search, limit past u32", from_value<SearchOcrParams>, R"({"query": "q", "limit": 4294967296})",
     "invalid value: integer `4294967296`, expected u32"},
    {"search, whole float limit", from_value<SearchTranscriptionsParams>, R"({"query": "q", "limit": 5.0})",
     "invalid type: floating point `5.0`, expected u32"},
    {"search, query null", from_value<SearchCaptionsParams>, R"({"query": null})",
     "invalid type: null, expected a string"},
    {"assets, location as text", from_value<QueryAssetsParams>, R"({"has_location": "yes"})",
     R"(invalid type: string "yes", expected a boolean)"},
    {"asset, two elements", from_value<GetAssetParams>, R"(["a", "b"])",
     "invalid length 2, expected fewer elements in array"},
    {"photos, one text", from_value<AttachPhotosParams>, R"({"uuids": "x"})",
     R"(invalid type: string "x", expected a sequence)"},
    {"captions, a number inside", from_value<RequestCaptionsParams>, R"({"uuids": ["a", 1]})",
     "invalid type: integer `1`, expected a string"},
    {"export, nothing", from_value<ExportAssetParams>, "{}", "missing field `uuid`"},
    {"explore, fractional depth", from_value<ExplorePathParams>, R"({"path": "/p", "depth": 2.5})",
     "invalid type: floating point `2.5`, expected usize"},
    {"explore, negative offset", from_value<ExplorePathParams>, R"({"path": "/p", "offset": -1})",
     "invalid value: integer `-1`, expected usize"},
    {"explore, sizes as text", from_value<ExplorePathParams>, R"({"path": "/p", "compute_sizes": "yes"})",
     R"(invalid type: string "yes", expected a boolean)"},
    {"files, empty", from_value<FindVaultFilesParams>, "{}", "ok"},
    {"tslog, path alone in an array", from_value<ParseTslogParams>, R"(["/t.ts"])",
     "invalid length 1, expected struct ParseTslogParams with 2 elements"},
    {"config, updates null", from_value<UpdateConfigParams>, R"({"updates": null})", "ok"},
    {"config, no updates", from_value<UpdateConfigParams>, "{}", "missing field `updates`"},
    {"language, countries null", from_value<SetLanguageParams>, R"({"language": "fi", "countries": null})",
     "invalid type: null, expected a sequence"},
    {"language, a number inside", from_value<SetLanguageParams>, R"({"language": "fi", "countries": [1]})",
     "invalid type: integer `1`, expected a string"},
    {"device, partition as array", from_value<AddDeviceSourceParams>,
     R"({"identity_id": "i", "device_name": "d", "label": "l", "partitions": [["main", null, null]]})", "ok"},
    {"device, partition array of one", from_value<AddDeviceSourceParams>,
     R"({"identity_id": "i", "device_name": "d", "label": "l", "partitions": [["main"]]})",
     "invalid length 1, expected struct McpPartitionInput with 3 elements"},
    {"remove, nothing", from_value<RemoveSourceParams>, "{}", "missing field `source_id`"},
    {"entity, unknown key", from_value<GetEntityParams>, R"({"slug": "s", "entity_type": "people"})", "ok"},
    {"entity notes, no type", from_value<UpdateEntityNotesParams>, R"({"slug": "s", "body": ""})",
     "missing field `entity_type`"},
    {"entity field, value a number", from_value<UpdateEntityFieldParams>,
     R"({"entity_type": "people", "slug": "s", "field": "is_me", "value": 3})",
     "invalid type: integer `3`, expected a string"},
    {"bug report, description alone", from_value<SubmitBugReportParams>, R"(["d"])", "ok"},
    {"bug report, approval as text", from_value<SubmitBugReportParams>,
     R"({"description": "d", "user_approved": "true"})", R"(invalid type: string "true", expected a boolean)"},
    {"favour, neither", from_value<SendFavourParams>, R"({"attribution": "full"})", "missing field `kind`"},
    {"favour asks, enabled zero", from_value<SetFavourAsksParams>, R"({"enabled": 0})",
     "invalid type: integer `0`, expected a boolean"},
    {"favour asks, enabled null", from_value<SetFavourAsksParams>, R"({"enabled": null})",
     "invalid type: null, expected a boolean"},
    {"favour asks, array of one", from_value<SetFavourAsksParams>, "[false]",
     "invalid length 1, expected struct SetFavourAsksParams with 2 elements"},
    {"logs, fractional lines", from_value<ReadAppLogsParams>, R"({"lines": 1.5})",
     "invalid type: floating point `1.5`, expected u32"},
    {"frontend, nothing", from_value<EvalFrontendParams>, "{}", "missing field `js`"},
    {"unload, negative hold", from_value<LocalLlmUnloadParams>, R"({"hold_minutes": -5})",
     "invalid value: integer `-5`, expected u64"},
    {"unload, fractional hold", from_value<LocalLlmUnloadParams>, R"({"hold_minutes": 1.5})",
     "invalid type: floating point `1.5`, expected u64"},
};

TEST(ToolParamsReadTest, ArgumentsAsAgentsSendThem) { run(kAgentArgumentCases); }

TEST(ToolParamsReadTest, ValuesReadAsGiven) {
  auto companies = codec::read_from_text<LwfCompaniesParams>(
      R"({"name": "Northwind", "other": [1], "action": "changes", "follow": null, "limit": 0})");
  ASSERT_TRUE(companies);
  EXPECT_EQ(companies->action, "changes");
  EXPECT_EQ(companies->query.name, "Northwind");
  EXPECT_EQ(companies->query.limit, 0u);
  EXPECT_FALSE(companies->query.follow);
  EXPECT_FALSE(companies->query.domain);

  auto assets = codec::read_from_text<QueryAssetsParams>(R"({"latitude": 60, "longitude": 24, "radius_meters": 250})");
  ASSERT_TRUE(assets);
  EXPECT_EQ(assets->latitude, 60.0);
  EXPECT_EQ(assets->radius_meters, 250.0);
  EXPECT_FALSE(assets->query);

  auto ask = codec::read_from_text<AskQuestionParams>(
      R"({"question": "Which books?", "asked_by": null, "suggested_actions": ["Maple", {"label": "Both", "answer": "b"}]})");
  ASSERT_TRUE(ask);
  EXPECT_FALSE(ask->asked_by);
  EXPECT_TRUE(ask->related_entities.empty());
  ASSERT_EQ(ask->suggested_actions.size(), 2u);
  EXPECT_EQ(suggested_action_param(ask->suggested_actions[0]), (SuggestedActionParam{"Maple", std::nullopt}));
  EXPECT_EQ(suggested_action_param(ask->suggested_actions[1]), (SuggestedActionParam{"Both", "b"}));

  auto explore = codec::read_from_text<ExplorePathParams>(R"({"path": "/p", "offset": 18446744073709551615})");
  ASSERT_TRUE(explore);
  EXPECT_EQ(static_cast<std::size_t>(*explore->offset), 18446744073709551615u);

  auto config = codec::read_from_text<UpdateConfigParams>(R"({"updates": null})");
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->updates.is_null());
  auto week = codec::read_from_text<WeekAheadCalendarParams>(R"({"action": "a", "week": "w", "events": null})");
  ASSERT_TRUE(week);
  EXPECT_FALSE(week->events);
  auto notes = codec::read_from_text<UpdateEntityNotesParams>(R"({"entity_type": "people", "slug": "s", "body": ""})");
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->body, "");
}

}  // namespace
}  // namespace qm::models
