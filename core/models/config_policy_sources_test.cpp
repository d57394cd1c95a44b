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

TEST(ConfigSubRecordTest, PolicyFormsReadAndWrite) {
  struct {
    std::string json;
    ProcessingPolicy expected;
  } cases[] = {
      {"{}", {}},
      {"[]", {}},
      {R"(["manual"])", {PowerPolicy::manual, PowerPolicy::always, PowerPolicy::always, PowerPolicy::manual}},
      {R"(["ac_only", "manual"])",
       {PowerPolicy::ac_only, PowerPolicy::manual, PowerPolicy::always, PowerPolicy::manual}},
      {R"({"triage": "ac_only", "x": [1]})",
       {PowerPolicy::high_power_only, PowerPolicy::always, PowerPolicy::ac_only, PowerPolicy::manual}},
      {R"({"llm_dreamer": {"ac_only": null}})",
       {PowerPolicy::high_power_only, PowerPolicy::always, PowerPolicy::always, PowerPolicy::ac_only}},
  };
  for (const auto& c : cases) {
    auto read = codec::read_from_text<ProcessingPolicy>(c.json);
    ASSERT_TRUE(read) << c.json << ": " << read.error().display();
    EXPECT_EQ(*read, c.expected) << c.json;
  }
  EXPECT_EQ(
      codec::to_json_text(ProcessingPolicy{}),
      R"({"vlm_captioning":"high_power_only","voice_transcription":"always","triage":"always","llm_dreamer":"manual"})");
  EXPECT_EQ(
      json::to_text(codec::to_json_value(ProcessingPolicy{})),
      R"({"llm_dreamer":"manual","triage":"always","vlm_captioning":"high_power_only","voice_transcription":"always"})");
  EXPECT_EQ(codec::to_json_text(FennickAsks{true, std::nullopt, std::nullopt}),
            R"({"silenced":true,"silenced_at":null,"silenced_reason":null})");
  EXPECT_EQ(codec::to_json_text(LifeDomain{"n", "d", "c", ""}),
            R"({"name":"n","description":"d","check_in":"c","icon":""})");
}

TEST(ConfigSubRecordTest, BreadcrumbSourceAndItsTaggedKind) {
  const auto src = from_value<BreadcrumbSource>;
  const auto kind = from_value<BreadcrumbSourceType>;
  const auto kind_text = from_text<BreadcrumbSourceType>;
  const std::string kind_json = R"({"type": "Telegram"})";
  run({
      {"source, required keys", src,
       R"({"id": "b", "enabled": true, "source_type": )" + kind_json + R"(, "label": "l"})", "ok"},
      {"source with only id", src, R"({"id": "b"})", "missing field `enabled`"},
      {"source with only label", src, R"({"label": "l"})", "missing field `id`"},
      {"source enabled as text", src,
       R"({"id": "b", "enabled": "true", "source_type": )" + kind_json + R"(, "label": "l"})",
       R"(invalid type: string "true", expected a boolean)"},
      {"source null identity", src,
       R"({"id": "b", "identity_id": null, "enabled": true, "source_type": )" + kind_json + R"(, "label": "l"})",
       "invalid type: null, expected a string"},
      {"source array of six", src, R"(["b", "", "", true, ["Telegram"], "l"])",
       "invalid length 6, expected struct BreadcrumbSource with 7 elements"},
      {"source array of seven", src, R"(["b", "", "", true, ["Telegram"], "l", null])", "ok"},
      {"source array of one", src, R"(["b"])", "invalid length 3, expected struct BreadcrumbSource with 7 elements"},
      {"tag after field", kind, R"({"path": "/r", "type": "AppleHealthExport"})", "ok"},
      {"tag only, list kind", kind, R"({"type": "IMessage"})", "ok"},
      {"array, list kind", kind, R"(["Telegram"])", "ok"},
      {"tag only, optional kind", kind, R"({"type": "WhatsApp"})", "ok"},
      {"array without optional", kind, R"(["WhatsApp"])",
       "invalid length 0, expected struct variant BreadcrumbSourceType::WhatsApp with 2 elements"},
      {"array with null optional", kind, R"(["WhatsApp", null])", "ok"},
      {"array one short", kind, R"(["GitRepo", "/r"])",
       "invalid length 1, expected struct variant BreadcrumbSourceType::GitRepo with 2 elements"},
      {"array with null author", kind, R"(["GitRepo", "/r", null])", "ok"},
      {"array before list", kind, R"(["BrowserHistory", "b", null])", "ok"},
      {"array one long", kind, R"(["ChatExportFile", "a", "b", "c", "d"])",
       "invalid length 4, expected 3 elements in sequence"},
      {"array long, one field", kind, R"(["IMessage", [], []])", "invalid length 2, expected 1 element in sequence"},
      {"other keys skipped", kind, R"({"type": "GitRepo", "path": "/r", "extra": {"a": 1}, "channels": 5})", "ok"},
      {"unknown kind", kind, R"({"type": "Slack"})", std::string("unknown variant `Slack`, expected ") + kKinds},
      {"kind in lower case", kind, R"({"type": "gitrepo"})",
       std::string("unknown variant `gitrepo`, expected ") + kKinds},
      {"kind almost right", kind, R"({"type": "Gitrepo"})",
       std::string("unknown variant `Gitrepo`, expected ") + kKinds},
      {"no tag", kind, "{}", "missing field `type`"},
      {"empty array", kind, "[]", "missing field `type`"},
      {"bare word", kind, R"("GitRepo")",
       R"(invalid type: string "GitRepo", expected internally tagged enum BreadcrumbSourceType)"},
      {"null", kind, "null", "invalid type: null, expected internally tagged enum BreadcrumbSourceType"},
      {"tag not text", kind, R"({"type": 7})", "invalid type: integer `7`, expected variant identifier"},
      {"first missing field", kind, R"({"type": "ChatExportFile", "channel": "c"})", "missing field `path`"},
      {"required secret", kind, R"({"type": "SlackApi"})", "missing field `token`"},
      {"null list", kind, R"({"type": "BrowserHistory", "browser": "b", "exclude_patterns": null})",
       "invalid type: null, expected a sequence"},
      {"null optional", kind, R"({"type": "BrowserHistory", "browser": "b", "profile_path": null})", "ok"},
      {"null text", kind, R"({"type": "BrowserHistory", "browser": null})", "invalid type: null, expected a string"},
      {"byte order decides, value", kind, R"({"type": "GitRepo", "path": 1, "author_email": 2})",
       "invalid type: integer `2`, expected a string"},
      {"text order decides, text", kind_text, R"({"type": "GitRepo", "path": 1, "author_email": 2})",
       "invalid type: integer `1`, expected a string"},
      {"tag twice, text", kind_text, R"({"type": "GitRepo", "type": "GitRepo", "path": "/r"})",
       "duplicate field `type`"},
      {"field twice, text", kind_text, R"({"type": "GitRepo", "path": "/r", "path": "/s"})", "duplicate field `path`"},
  });

  auto read = codec::read_from_text<BreadcrumbSourceType>(R"({"path": "/r", "type": "GitRepo"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, BreadcrumbSourceType(breadcrumb::GitRepo{"/r", std::nullopt}));
  EXPECT_EQ(codec::to_json_text(BreadcrumbSourceType(breadcrumb::ChatExportFile{"p", "slack", "c"})),
            R"({"type":"ChatExportFile","path":"p","platform":"slack","channel":"c"})");
}

TEST(ConfigSubRecordTest, SuggestedActionsTakeEitherShape) {
  const auto either = from_value<SuggestedAction>;
  const std::string no_match = "data did not match any variant of untagged enum Either";
  run({
      {"plain string", either, R"("Yes")", "ok"},
      {"object", either, R"({"label": "Yes", "answer": "y"})", "ok"},
      {"object without answer", either, R"({"label": "Yes"})", "ok"},
      {"object without label", either, R"({"answer": "y"})", no_match},
      {"pair", either, R"(["Yes", "y"])", "ok"},
      {"pair with null answer", either, R"(["Yes", null])", "ok"},
      {"one element", either, R"(["Yes"])", no_match},
      {"number", either, "5", no_match},
      {"null", either, "null", no_match},
      {"label not text", either, R"({"label": 1})", no_match},
  });
  auto list = codec::read_from_text<std::vector<SuggestedAction>>(R"(["Maybe", {"label": "Yes", "answer": "y"}])");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(suggested_action_param((*list)[0]), (SuggestedActionParam{"Maybe", std::nullopt}));
  EXPECT_EQ(suggested_action_param((*list)[1]), (SuggestedActionParam{"Yes", "y"}));
}

}  // namespace
}  // namespace qm::models
