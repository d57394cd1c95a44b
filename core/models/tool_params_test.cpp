// The published input schema of every tool parameter record, against golden
// files (QM_UPDATE_GOLDENS=1 rewrites them), and the readers of the records
// on the arguments agents send.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core-lib/codec/json_reader.h"
#include "core-lib/codec/schema.h"
#include "core/models/testing/read_cases.h"
#include "core/models/tool_params.h"

namespace qm::models {
namespace {

using codec::input_schema;

struct Published {
  const char* name;
  const std::string& (*schema)();
};

const Published kAll[] = {
    {"AskQuestionParams", &input_schema<AskQuestionParams>},
    {"AnswerQuestionParams", &input_schema<AnswerQuestionParams>},
    {"DismissQuestionParams", &input_schema<DismissQuestionParams>},
    {"ListQuestionsParams", &input_schema<ListQuestionsParams>},
    {"RoundStatusParams", &input_schema<RoundStatusParams>},
    {"TriggerDreamerParams", &input_schema<TriggerDreamerParams>},
    {"SendDreamerMessageParams", &input_schema<SendDreamerMessageParams>},
    {"ScheduleRoundParams", &input_schema<ScheduleRoundParams>},
    {"WorkstreamJobParams", &input_schema<WorkstreamJobParams>},
    {"CreateWorkstreamParams", &input_schema<CreateWorkstreamParams>},
    {"ListAreasParams", &input_schema<ListAreasParams>},
    {"StudioBriefParams", &input_schema<StudioBriefParams>},
    {"CreateStudioParams", &input_schema<CreateStudioParams>},
    {"OpenReviewParams", &input_schema<OpenReviewParams>},
    {"CreateMapParams", &input_schema<CreateMapParams>},
    {"ArchiveMapParams", &input_schema<ArchiveMapParams>},
    {"LwfMapParams", &input_schema<LwfMapParams>},
    {"LwfReviewParams", &input_schema<LwfReviewParams>},
    {"LwfCompaniesParams", &input_schema<LwfCompaniesParams>},
    {"PeriodCloseCreateBooksParams", &input_schema<PeriodCloseCreateBooksParams>},
    {"CreateSetParams", &input_schema<CreateSetParams>},
    {"PeriodCloseSetPhaseParams", &input_schema<PeriodCloseSetPhaseParams>},
    {"PeriodCloseRoundParams", &input_schema<PeriodCloseRoundParams>},
    {"PeriodCloseUpsertDeliverableParams", &input_schema<PeriodCloseUpsertDeliverableParams>},
    {"PeriodCloseUpsertMaterialParams", &input_schema<PeriodCloseUpsertMaterialParams>},
    {"PeriodCloseRecordParams", &input_schema<PeriodCloseRecordParams>},
    {"PeriodCloseMarkSentParams", &input_schema<PeriodCloseMarkSentParams>},
    {"WeekAheadCalendarParams", &input_schema<WeekAheadCalendarParams>},
    {"MonthTimelineParams", &input_schema<MonthTimelineParams>},
    {"QueryAssetsParams", &input_schema<QueryAssetsParams>},
    {"SearchByPersonParams", &input_schema<SearchByPersonParams>},
    {"SearchByLocationParams", &input_schema<SearchByLocationParams>},
    {"SearchCaptionsParams", &input_schema<SearchCaptionsParams>},
    {"SearchOcrParams", &input_schema<SearchOcrParams>},
    {"SearchTranscriptionsParams", &input_schema<SearchTranscriptionsParams>},
    {"GetAssetParams", &input_schema<GetAssetParams>},
    {"ListRecentItemsParams", &input_schema<ListRecentItemsParams>},
    {"AttachPhotoParams", &input_schema<AttachPhotoParams>},
    {"AttachPhotosParams", &input_schema<AttachPhotosParams>},
    {"ExportAssetParams", &input_schema<ExportAssetParams>},
    {"RevealInPhotosParams", &input_schema<RevealInPhotosParams>},
    {"RequestCaptionsParams", &input_schema<RequestCaptionsParams>},
    {"OpenTranscriptionParams", &input_schema<OpenTranscriptionParams>},
    {"ExplorePathParams", &input_schema<ExplorePathParams>},
    {"FindVaultFilesParams", &input_schema<FindVaultFilesParams>},
    {"ParseTslogParams", &input_schema<ParseTslogParams>},
    {"RenderFilmParams", &input_schema<RenderFilmParams>},
    {"UpdateConfigParams", &input_schema<UpdateConfigParams>},
    {"SetLanguageParams", &input_schema<SetLanguageParams>},
    {"CreateIdentityParams", &input_schema<CreateIdentityParams>},
    {"SetActiveIdentityParams", &input_schema<SetActiveIdentityParams>},
    {"AddCloudSourceParams", &input_schema<AddCloudSourceParams>},
    {"AddDeviceSourceParams", &input_schema<AddDeviceSourceParams>},
    {"RemoveSourceParams", &input_schema<RemoveSourceParams>},
    {"GetEntityParams", &input_schema<GetEntityParams>},
    {"UpdateEntityFieldParams", &input_schema<UpdateEntityFieldParams>},
    {"UpdateEntityNotesParams", &input_schema<UpdateEntityNotesParams>},
    {"PreviewBugReportParams", &input_schema<PreviewBugReportParams>},
    {"SubmitBugReportParams", &input_schema<SubmitBugReportParams>},
    {"SendFavourParams", &input_schema<SendFavourParams>},
    {"SetFavourAsksParams", &input_schema<SetFavourAsksParams>},
    {"ReadAppLogsParams", &input_schema<ReadAppLogsParams>},
    {"EvalFrontendParams", &input_schema<EvalFrontendParams>},
    {"LocalLlmUnloadParams", &input_schema<LocalLlmUnloadParams>},
    {"LocalLlmStatusParams", &input_schema<LocalLlmStatusParams>},
    {"VaultSyncParams", &input_schema<VaultSyncParams>},
};

std::filesystem::path golden_dir() {
  const char* source = std::getenv("QM_TEST_SOURCE_DIR");
  return std::filesystem::path(source ? source : QM_SOURCE_ROOT) / "core/models/testdata/tool_schemas";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ToolSchemaTest, EveryRecordMatchesItsGoldenSchema) {
  const char* update = std::getenv("QM_UPDATE_GOLDENS");
  const bool write = update && std::string_view(update) == "1";
  for (const Published& p : kAll) {
    const std::filesystem::path path = golden_dir() / (std::string(p.name) + ".json");
    const std::string& text = p.schema();
    if (write) {
      std::ofstream(path, std::ios::binary) << text;
      continue;
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(read_file(path), text) << "golden " << p.name << " differs";
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed) << p.name;
    EXPECT_EQ(parsed->find("title")->as_string(), p.name);
  }
}


const json::Value& schema_of(const std::string& text) {
  static thread_local json::Value parsed;
  parsed = *json::parse(text);
  return parsed;
}

std::vector<std::string> keys_of(const json::Value& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.as_object()) out.push_back(k);
  return out;
}

std::vector<std::string> names_of(const json::Value* array) {
  std::vector<std::string> out;
  if (array) {
    for (const auto& v : array->as_array()) out.push_back(v.as_string());
  }
  return out;
}

using Names = std::vector<std::string>;

TEST(ToolSchemaTest, HandCheckedDocuments) {
  EXPECT_EQ(input_schema<ListQuestionsParams>(),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"limit":{)"
            R"("description":"Max results (default 50).","format":"uint32","minimum":0,"nullable":true,)"
            R"("type":"integer"},"status":{"description":"Status filter: \"open\" (default) | \"answered\" | )"
            R"(\"dismissed\" | \"all\".","nullable":true,"type":"string"}},"title":"ListQuestionsParams",)"
            R"("type":"object"})");
  EXPECT_EQ(input_schema<RemoveSourceParams>(),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"source_id":{)"
            R"("description":"Source ID to remove","type":"string"}},"required":["source_id"],)"
            R"("title":"RemoveSourceParams","type":"object"})");
  for (const auto* text : {&input_schema<VaultSyncParams>(), &input_schema<RoundStatusParams>(),
                           &input_schema<LocalLlmStatusParams>()}) {
    EXPECT_EQ(keys_of(schema_of(*text)), (Names{"$schema", "title", "type"})) << *text;
  }
  EXPECT_EQ(input_schema<VaultSyncParams>(),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","title":"VaultSyncParams","type":"object"})");
}

TEST(ToolSchemaTest, NestedRecordsStandAmongTheDefinitions) {
  const json::Value& device = schema_of(input_schema<AddDeviceSourceParams>());
  EXPECT_EQ(names_of(device.find("required")), (Names{"identity_id", "device_name", "label", "partitions"}));
  EXPECT_EQ(keys_of(*device.find("properties")), (Names{"device_name", "identity_id", "label", "partitions"}));
  EXPECT_EQ(json::to_text(*device.find("properties")->find("partitions")),
            R"({"description":"Partitions on the device","items":{"$ref":"#/$defs/McpPartitionInput"},)"
            R"("type":"array"})");
  EXPECT_EQ(keys_of(*device.find("$defs")), (Names{"McpPartitionInput"}));
  const json::Value& partition = *device.find("$defs")->find("McpPartitionInput");
  EXPECT_EQ(keys_of(partition), (Names{"properties", "required", "type"}));
  EXPECT_EQ(names_of(partition.find("required")), (Names{"name"}));
  EXPECT_EQ(keys_of(*partition.find("properties")), (Names{"mount_point", "name", "volume_uuid"}));

  const json::Value& ask = schema_of(input_schema<AskQuestionParams>());
  EXPECT_EQ(names_of(ask.find("required")), (Names{"question"}));
  EXPECT_EQ(keys_of(*ask.find("$defs")), (Names{"SuggestedActionParam"}));
  const json::Value& action = *ask.find("$defs")->find("SuggestedActionParam");
  EXPECT_EQ(keys_of(action), (Names{"description", "properties", "required", "type"}));
  EXPECT_EQ(action.find("description")->as_string().substr(0, 38), "One offered answer on a question card.");
  Names with_default;
  for (const auto& [name, sub] : ask.find("properties")->as_object()) {
    if (const json::Value* d = sub.find("default")) with_default.push_back(name + "=" + json::to_text(*d));
  }
  EXPECT_EQ(with_default, (Names{"bet=null", "chores=null", "list=null", "related_assets=[]", "related_entities=[]",
                                 "sector=null", "studio=null", "suggested_actions=[]", "workstream=null"}));
}

TEST(ToolSchemaTest, SpecialFieldForms) {
  const json::Value& companies = schema_of(input_schema<LwfCompaniesParams>());
  EXPECT_EQ(keys_of(*companies.find("properties")).size(), 13u);
  EXPECT_FALSE(companies.find("required"));
  EXPECT_EQ(companies.find("description")->as_string(), "What the agent asks. Any combination; empty fields are ignored.");
  EXPECT_EQ(json::to_text(*companies.find("properties")->find("follow")),
            R"({"default":null,"description":"Follow the companies returned, so the change feed reports on them.",)"
            R"("nullable":true,"type":"boolean"})");

  const json::Value& config = schema_of(input_schema<UpdateConfigParams>());
  EXPECT_EQ(json::to_text(*config.find("properties")->find("updates")),
            R"x({"description":"JSON object with config fields to update (merged into current config)"})x");
  const json::Value& film = schema_of(input_schema<RenderFilmParams>());
  EXPECT_EQ(keys_of(*film.find("properties")->find("edl")), (Names{"default", "description"}));

  const json::Value& explore = schema_of(input_schema<ExplorePathParams>());
  EXPECT_EQ(keys_of(*explore.find("properties")), (Names{"compute_sizes", "depth", "max_tokens", "offset", "path"}));
  EXPECT_EQ(json::to_text(*explore.find("properties")->find("depth")->find("format")), R"("uint")");
  const json::Value& language = schema_of(input_schema<SetLanguageParams>());
  EXPECT_EQ(json::to_text(*language.find("properties")->find("countries")->find("default")), "[]");
  EXPECT_FALSE(schema_of(input_schema<AttachPhotosParams>()).find("properties")->find("uuids")->find("default"));
  const json::Value& material = schema_of(input_schema<PeriodCloseUpsertMaterialParams>());
  EXPECT_EQ(json::to_text(*material.find("properties")->find("amount")),
            R"({"default":null,"format":"double","nullable":true,"type":"number"})");
  EXPECT_EQ(json::to_text(*material.find("properties")->find("sort_order")->find("format")), R"("int64")");
  const json::Value& assets = schema_of(input_schema<QueryAssetsParams>());
  EXPECT_EQ(keys_of(*assets.find("properties")),
            (Names{"caption_contains", "date_from", "date_to", "device_make", "device_model", "has_location",
                   "identity_id", "item_type", "latitude", "limit", "longitude", "person", "query", "radius_meters"}));
  EXPECT_EQ(names_of(schema_of(input_schema<UpdateEntityFieldParams>()).find("required")),
            (Names{"entity_type", "slug", "field", "value"}));
  EXPECT_EQ(names_of(schema_of(input_schema<PeriodCloseMarkSentParams>()).find("required")),
            (Names{"period", "evidence"}));
}

using testing::from_value;
using testing::run;

TEST(ToolParamsReadTest, ArgumentsAsAgentsSendThem) {
  run({
      {"ask, empty", from_value<AskQuestionParams>, "{}", "missing field `question`"},
      {"ask, capital key", from_value<AskQuestionParams>, R"({"Question": "q"})", "missing field `question`"},
      {"ask, key with a trailing blank", from_value<AskQuestionParams>, R"({"question ": "q"})",
       "missing field `question`"},
      {"ask, question null", from_value<AskQuestionParams>, R"({"question": null})",
       "invalid type: null, expected a string"},
      {"ask, extra key of any value", from_value<AskQuestionParams>,
       R"({"question": "q", "extra": [1, {"a": [2]}]})", "ok"},
      {"ask, list null", from_value<AskQuestionParams>, R"({"question": "q", "related_entities": null})",
       "invalid type: null, expected a sequence"},
      {"ask, first wrong key in key order", from_value<AskQuestionParams>, R"({"urgency": 2, "about": 1})",
       "invalid type: integer `1`, expected a string"},
      {"ask, actions of both forms", from_value<AskQuestionParams>,
       R"({"question": "q", "suggested_actions": ["Yes", {"label": "No", "answer": "n"}, {"label": "Later"}]})",
       "ok"},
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
      {"brief, no brief", from_value<StudioBriefParams>, R"({"studio": "s", "title": "t"})",
       "missing field `brief`"},
      {"brief, nothing", from_value<StudioBriefParams>, "{}", "missing field `studio`"},
      {"brief, short array", from_value<StudioBriefParams>, R"(["s", "t"])",
       "invalid length 2, expected struct StudioBriefParams with 8 elements"},
      {"brief, three elements", from_value<StudioBriefParams>, R"(["s", "t", "b"])", "ok"},
      {"job, no title", from_value<WorkstreamJobParams>, R"({"workstream": "w", "job": "j"})",
       "missing field `title`"},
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
      {"books, prose alone", from_value<PeriodCloseCreateBooksParams>, R"({"prose": "p"})",
       "missing field `name`"},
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
      {"material, amount as text", from_value<PeriodCloseUpsertMaterialParams>,
       R"({"line_key": "k", "amount": "12"})", R"(invalid type: string "12", expected f64)"},
      {"material, whole float sort order", from_value<PeriodCloseUpsertMaterialParams>,
       R"({"line_key": "k", "sort_order": 2.0})", "invalid type: floating point `2.0`, expected i64"},
      {"material, nothing", from_value<PeriodCloseUpsertMaterialParams>, "{}", "missing field `line_key`"},
      {"record, no kind", from_value<PeriodCloseRecordParams>, R"({"period": "p", "text": "t"})",
       "missing field `kind`"},
      {"sent, period alone", from_value<PeriodCloseMarkSentParams>, R"({"period": "p"})",
       "missing field `evidence`"},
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
  });
}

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
