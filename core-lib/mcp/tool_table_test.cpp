#include "core-lib/mcp/tool_table.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core-lib/integrations/rounds/launcher.h"
#include "core-lib/integrations/rounds/life_story_prompt.h"
#include "core-lib/mcp/testing/test_tools.h"
#include "core/models/dreamer_cadence.h"
#include "platform/testing/temp_dir.h"
#include "core-lib/mcp/tool_groups.h"
#include "core-lib/mcp/handlers/tool_server.h"
#include "core-lib/mcp/server.h"

namespace qm::mcp {
namespace {

// Every tool name of the program, in registration order.
const std::vector<std::string_view> kAllTools = {"query_assets",
                                                 "month_timeline",
                                                 "render_film",
                                                 "get_asset",
                                                 "get_stats",
                                                 "search_transcriptions",
                                                 "list_recent_items",
                                                 "get_pending_items",
                                                 "vault_sync",
                                                 "local_llm_status",
                                                 "local_llm_unload",
                                                 "read_app_logs",
                                                 "search_by_person",
                                                 "search_by_location",
                                                 "get_people_stats",
                                                 "get_location_stats",
                                                 "search_ocr",
                                                 "search_captions",
                                                 "list_identities",
                                                 "create_identity",
                                                 "add_cloud_source",
                                                 "add_device_source",
                                                 "detect_volumes",
                                                 "remove_cloud_source",
                                                 "remove_device_source",
                                                 "set_active_identity",
                                                 "update_config",
                                                 "explore_path",
                                                 "eval_frontend",
                                                 "screenshot_frontend",
                                                 "attach_photo",
                                                 "attach_photos",
                                                 "reveal_in_photos",
                                                 "export_asset",
                                                 "find_vault_files",
                                                 "signal_run_complete",
                                                 "list_people_entities",
                                                 "list_places_entities",
                                                 "list_group_entities",
                                                 "get_entity",
                                                 "update_entity",
                                                 "update_entity_notes",
                                                 "parse_tslog",
                                                 "get_config",
                                                 "ask_question",
                                                 "answer_question",
                                                 "set_language",
                                                 "set_favour_asks",
                                                 "send_favour",
                                                 "dismiss_question",
                                                 "list_open_questions",
                                                 "preview_bug_report",
                                                 "submit_bug_report",
                                                 "period_close_set_phase",
                                                 "period_close_mark_sent",
                                                 "period_close_round_scope",
                                                 "lwf_map",
                                                 "create_map",
                                                 "create_studio",
                                                 "studio_brief",
                                                 "list_areas",
                                                 "create_workstream",
                                                 "workstream_job",
                                                 "week_ahead_calendar",
                                                 "archive_map",
                                                 "lwf_review",
                                                 "lwf_companies",
                                                 "period_close_write_round",
                                                 "period_close_list_books",
                                                 "period_close_create_books",
                                                 "list_sets",
                                                 "create_set",
                                                 "period_close_record",
                                                 "period_close_upsert_material",
                                                 "period_close_upsert_deliverable",
                                                 "trigger_dreamer",
                                                 "schedule_round",
                                                 "round_status",
                                                 "open_review",
                                                 "open_transcription",
                                                 "send_dreamer_message",
                                                 "request_captions",
                                                 "rescan_photos"};

ToolAnswer ok(const ToolServer&) { return text_result("ok"); }

TEST(ToolGroups, NamesMatchWholeAndExact) {
  struct Case {
    std::string_view name;
    ToolGroup group;
  };
  for (const Case& c : std::vector<Case>{{"get_config", ToolGroup::core},
                                         {"Get_config", ToolGroup::other},
                                         {"get_config ", ToolGroup::other},
                                         {"get_conf", ToolGroup::other},
                                         {"rescan_photos", ToolGroup::life_archive},
                                         {"remove_device_source", ToolGroup::sources},
                                         {"open_transcription", ToolGroup::transcriptions},
                                         {"period_close_record", ToolGroup::bookkeeping},
                                         {"lwf_companies", ToolGroup::growth_maps},
                                         {"studio_brief", ToolGroup::studios},
                                         {"screenshot_frontend", ToolGroup::frontend},
                                         {"parse_tslog", ToolGroup::time_logs},
                                         {"week_ahead_calendar", ToolGroup::areas},
                                         {"", ToolGroup::other}})
    EXPECT_EQ(tool_group(c.name), c.group) << c.name;
}

// Every tool a round's prompt names is one the tool server offers: a round
// told to call a tool it is never offered stalls on "No tool called ...".
// Each cadence's prompt and each shape of the life story.
TEST(ToolGroups, EveryToolARoundPromptNamesIsOffered) {
  qm::testing::TempDir vault;
  std::vector<std::pair<std::string, std::string>> prompts;
  for (const models::DreamerCadence cadence : models::kAllCadences) {
    rounds::SpawnRequest request{
        .vault = vault.path(), .agent_program = "claude", .cadence = std::string(models::cadence_word(cadence))};
    if (cadence == models::DreamerCadence::Studio) request.map = "memories";
    if (cadence == models::DreamerCadence::GrowthRound) request.map = "shop";
    prompts.emplace_back(request.cadence,
                         rounds::dreamer_prompt(request, cadence, "2025-03-10T09:00:00Z", "2025-03-10"));
    if (cadence == models::DreamerCadence::Biography) {
      request.era = models::EraRef{.slug = "school",
                                   .name = "School",
                                   .date_start = "2001-09-01",
                                   .date_end = "2007-06-30",
                                   .top_places = {"Turku"},
                                   .top_people = {"Ann"}};
      prompts.emplace_back("biography of an era",
                           rounds::dreamer_prompt(request, cadence, "2025-03-10T09:00:00Z", "2025-03-10"));
    }
  }
  for (const char* period : {"2025-01", "2024", "2024-Q3", "2024-03-01..2024-03-04", "life"}) {
    prompts.emplace_back(std::string("life story ") + period,
                         rounds::build_life_story_prompt("2025-03-10T09:00:00Z", vault.path().string(), "2025-03-10",
                                                         std::string(period)));
  }
  std::vector<std::string> unoffered;
  for (const auto& [label, prompt] : prompts) {
    for (std::string_view name : kAllTools) {
      if (group_offered(tool_group(name))) continue;
      for (std::size_t at = prompt.find(name); at != std::string::npos; at = prompt.find(name, at + 1)) {
        const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
        const bool whole = (at == 0 || !word(prompt[at - 1])) &&
                           (at + name.size() == prompt.size() || !word(prompt[at + name.size()]));
        if (whole) {
          unoffered.push_back(label + ": " + std::string(name));
          break;
        }
      }
    }
  }
  EXPECT_EQ(unoffered, std::vector<std::string>{});
}

TEST(ToolGroups, TheCutKeepsTheThirtyThreeOfferedToolsAndUnknownNames) {
  ToolTable table;
  for (std::string_view name : kAllTools) add_plain_tool(table, name, "d", ok);
  add_plain_tool(table, "a_new_tool", "d", ok);
  ASSERT_EQ(table.size(), 84U);
  cut_to_offered_groups(table);
  std::vector<std::string_view> kept;
  for (const Route& r : table.routes()) kept.push_back(r.descriptor.name);
  EXPECT_EQ(kept, (std::vector<std::string_view>{
                      "query_assets",         "get_asset",        "get_stats",           "list_recent_items",
                      "get_pending_items",    "vault_sync",       "read_app_logs",       "update_config",
                      "explore_path",         "find_vault_files", "signal_run_complete", "get_config",
                      "ask_question",         "answer_question",  "set_language",        "set_favour_asks",
                      "send_favour",          "dismiss_question", "list_open_questions", "preview_bug_report",
                      "submit_bug_report",    "lwf_map",          "create_map",          "create_studio",
                      "studio_brief",         "archive_map",      "lwf_review",          "lwf_companies",
                      "trigger_dreamer",      "schedule_round",   "round_status",        "open_review",
                      "send_dreamer_message", "a_new_tool"}));
  EXPECT_EQ(table.find("rescan_photos"), nullptr);
  ASSERT_NE(table.find("lwf_companies"), nullptr);
  EXPECT_EQ(table.find("lwf_companies")->descriptor.name, "lwf_companies");
}

TEST(ToolTable, TheProgramRegistersOnlyNamedToolsAndTheStudioPeriodCloseAndMapOnes) {
  const ToolTable table = build_tool_router();
  for (const Route& r : table.routes())
    EXPECT_NE(std::find(kAllTools.begin(), kAllTools.end(), r.descriptor.name), kAllTools.end()) << r.descriptor.name;
  for (std::string_view name : {"create_studio",
                                "studio_brief",
                                "period_close_record",
                                "period_close_mark_sent",
                                "period_close_set_phase",
                                "period_close_list_books",
                                "period_close_round_scope",
                                "period_close_write_round",
                                "period_close_create_books",
                                "period_close_upsert_material",
                                "period_close_upsert_deliverable",
                                "list_sets",
                                "request_captions",
                                "lwf_map",
                                "create_map",
                                "archive_map",
                                "lwf_companies",
                                "month_timeline",
                                "attach_photos",
                                "rescan_photos",
                                "parse_tslog",
                                "eval_frontend",
                                "open_transcription",
                                "create_workstream",
                                "workstream_job",
                                "reveal_in_photos"})
    EXPECT_NE(table.find(name), nullptr) << name;
}

// The review pass registers `lwf_review` beside the growth-map tools; until it
// does, this program's table holds every other tool.
TEST(ToolTable, EveryToolHasItsRouteAndTheServerOffersExactlyTheServedGroups) {
  const ToolTable full = build_tool_router();
  for (std::string_view name : kAllTools) EXPECT_NE(full.find(name), nullptr) << name;
  EXPECT_GE(full.size(), kAllTools.size());

  auto server = assemble_tool_server("/i", "/r", "/c", "/l", build_tool_router());
  std::set<std::string_view> offered;
  for (const Route& r : server->tools.routes()) offered.insert(r.descriptor.name);
  std::set<std::string_view> served;
  for (std::string_view name : kAllTools)
    if (group_offered(tool_group(name))) served.insert(name);
  EXPECT_EQ(offered, served);
  EXPECT_EQ(offered.size(), 33U);

  // The instructions send the agent only to tools it can call.
  const std::string_view text = kServerInstructions;
  const auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::string_view name : kAllTools) {
    const std::size_t at = text.find(name);
    if (at == std::string_view::npos) continue;
    const std::size_t end = at + name.size();
    const bool whole = (at == 0 || !word_char(text[at - 1])) && (end == text.size() || !word_char(text[end]));
    if (whole) {
      EXPECT_TRUE(offered.contains(name)) << name;
    }
  }
  for (std::string_view named : {"query_assets", "get_stats", "get_asset", "list_recent_items", "get_pending_items",
                                 "update_config", "read_app_logs"})
    EXPECT_NE(text.find(named), std::string_view::npos) << named;
}

TEST(ToolTable, ARouteRegisteredAgainReplacesTheEarlierInItsPlace) {
  ToolTable table;
  add_plain_tool(table, "first", "one", ok);
  add_plain_tool(table, "second", "two", ok);
  add_plain_tool(table, "first", "again", ok);
  ASSERT_EQ(table.size(), 2U);
  EXPECT_EQ(table.routes()[0].descriptor.description, "again");
  EXPECT_EQ(table.list_result_text(),
            R"({"tools":[{"name":"first","description":"again","inputSchema":{"properties":{},"type":"object"}},)"
            R"({"name":"second","description":"two","inputSchema":{"properties":{},"type":"object"}}]})");
  table.remove("first");
  EXPECT_EQ(table.find("first"), nullptr);
  ASSERT_NE(table.find("second"), nullptr);
  EXPECT_EQ(table.find("second")->descriptor.description, "two");
  table.remove("absent");
  EXPECT_EQ(table.size(), 1U);
  EXPECT_EQ(ToolTable().list_result_text(), R"({"tools":[]})");
}

TEST(ToolTable, ToolsOfOneRecordShareOneSchemaAcrossTables) {
  auto build = [] {
    ToolTable t;
    add_tool<testing::SlowParams>(t, "remove_cloud_source", "c",
                                  [](const ToolServer&, testing::SlowParams) { return ToolAnswer(text_result("")); });
    add_tool<testing::SlowParams>(t, "remove_device_source", "d",
                                  [](const ToolServer&, testing::SlowParams) { return ToolAnswer(text_result("")); });
    return t;
  };
  ToolTable a = build(), b = build();
  EXPECT_EQ(a.routes()[0].descriptor.input_schema, a.routes()[1].descriptor.input_schema);
  EXPECT_EQ(a.routes()[0].descriptor.input_schema, b.routes()[0].descriptor.input_schema);
}

TEST(ToolTable, ACallReadsItsRecordBeforeReturningAndRunsTheHandlerOnlyWhenTaken) {
  ToolServer server;
  int runs = 0;
  add_tool<testing::SlowParams>(server.tools, "count", "d", [&runs](const ToolServer&, testing::SlowParams p) {
    ++runs;
    return ToolAnswer(text_result(std::to_string(p.millis)));
  });
  const Route* route = server.tools.find("count");
  ASSERT_NE(route, nullptr);
  PendingAnswer bad = (*route->call)(ToolCall{server, "count", json::Value::object()});
  ASSERT_TRUE(std::holds_alternative<ToolAnswer>(bad));
  EXPECT_EQ(std::get<ToolAnswer>(bad).error().message, "failed to deserialize parameters: missing field `millis`");
  PendingAnswer good = (*route->call)(ToolCall{server, "count", json::parse(R"({"millis":3})").value()});
  ASSERT_TRUE(std::holds_alternative<ToolJob>(good));
  EXPECT_EQ(runs, 0);
  ToolAnswer answer = std::get<ToolJob>(good)();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(json::to_text(*answer), R"({"content":[{"text":"3","type":"text"}]})");
}

}  // namespace
}  // namespace qm::mcp
