// The input schemas of tool parameter records checked by hand: whole
// documents, nested records among the definitions, and special field forms.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "codec/schema.h"
#include "core/models/tool_params.h"

namespace qm::models {
namespace {

using codec::input_schema;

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
  for (const auto* text :
       {&input_schema<VaultSyncParams>(), &input_schema<RoundStatusParams>(), &input_schema<LocalLlmStatusParams>()}) {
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
  EXPECT_EQ(companies.find("description")->as_string(),
            "What the agent asks. Any combination; empty fields are ignored.");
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

}  // namespace
}  // namespace qm::models
