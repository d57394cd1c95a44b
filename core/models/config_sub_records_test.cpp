#include "core/models/config_codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "core-lib/codec/codec.h"
#include "core-lib/codec/json_reader.h"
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

// ---- sub-records ----

TEST(ConfigSubRecordTest, IdentityAccountCloudDeviceAndPartition) {
  const std::string cloud_keys = R"("id": "c", "identity_id": "i", "provider": "dropbox", "label": "l")";
  run({
      {"identity, three keys", from_value<Identity>, R"({"id": "a", "display_name": "A", "created_at": "t"})", "ok"},
      {"identity without created_at", from_value<Identity>, R"({"id": "a", "display_name": "A"})",
       "missing field `created_at`"},
      {"identity flag as text", from_value<Identity>,
       R"({"id": "a", "display_name": "A", "created_at": "t", "is_default": "true"})",
       R"(invalid type: string "true", expected a boolean)"},
      {"identity array of three", from_value<Identity>, R"(["a", "A", "t"])", "ok"},
      {"identity array of four", from_value<Identity>, R"(["a", "A", "t", true])", "ok"},
      {"identity array of two", from_value<Identity>, R"(["a", "A"])",
       "invalid length 2, expected struct Identity with 5 elements"},
      {"identity flag as number", from_value<Identity>, R"(["a", "A", "t", 1])",
       "invalid type: integer `1`, expected a boolean"},
      {"identity array too long", from_value<Identity>, R"(["a", "A", "t", true, null, 1])",
       "invalid length 6, expected fewer elements in array"},
      {"identity array of two, text", from_text<Identity>, R"(["a", "A"])",
       "invalid length 2, expected struct Identity with 5 elements"},
      {"account without folder", from_value<AccountInfo>,
       R"({"id": "a", "name": "n", "token": "t", "token_source": "s", "first_seen": "f", "last_seen": "l"})", "ok"},
      {"account null folder", from_value<AccountInfo>,
       R"({"id": "a", "name": "n", "folder_name": null, "token": "t", "token_source": "s", "first_seen": "f",
           "last_seen": "l"})",
       "invalid type: null, expected a string"},
      {"account lacking token and last_seen", from_value<AccountInfo>,
       R"({"id": "a", "name": "n", "token_source": "s", "first_seen": "f"})", "missing field `token`"},
      {"account array of two", from_value<AccountInfo>, R"(["a", "n"])",
       "invalid length 3, expected struct AccountInfo with 7 elements"},
      {"account array of six", from_value<AccountInfo>, R"(["a", "n", "", "t", "s", "f"])",
       "invalid length 6, expected struct AccountInfo with 7 elements"},
      {"cloud, required keys", from_value<CloudSource>,
       "{" + cloud_keys + R"(, "created_at": "t", "last_seen": "t"})", "ok"},
      {"cloud without last_seen", from_value<CloudSource>,
       "{" + cloud_keys + R"(, "created_at": "t", "auth_token": "x", "known_tokens": [], "content_types": []})",
       "missing field `last_seen`"},
      {"cloud null token", from_value<CloudSource>,
       "{" + cloud_keys + R"(, "auth_token": null, "created_at": "t", "last_seen": "t"})", "ok"},
      {"cloud null token list", from_value<CloudSource>,
       "{" + cloud_keys + R"(, "known_tokens": null, "created_at": "t", "last_seen": "t"})",
       "invalid type: null, expected a sequence"},
      {"cloud content type not text", from_value<CloudSource>,
       "{" + cloud_keys + R"(, "content_types": [1], "created_at": "t", "last_seen": "t"})",
       "invalid type: integer `1`, expected a string"},
      {"cloud lacking identity and created", from_value<CloudSource>,
       R"({"id": "c", "provider": "p", "label": "l", "last_seen": "t"})", "missing field `identity_id`"},
      {"cloud array of nine", from_value<CloudSource>, R"(["c", "i", "p", "l", null, [], [], "t0", "t1"])", "ok"},
      {"cloud array of eight", from_value<CloudSource>, R"(["c", "i", "p", "l", null, [], [], "t0"])",
       "invalid length 8, expected struct CloudSource with 9 elements"},
      {"cloud array of five", from_value<CloudSource>, R"(["c", "i", "p", "l", null])",
       "invalid length 7, expected struct CloudSource with 9 elements"},
      {"cloud array of six", from_value<CloudSource>, R"(["c", "i", "p", "l", null, []])",
       "invalid length 7, expected struct CloudSource with 9 elements"},
      {"device without partitions and last_seen", from_value<DeviceSource>,
       R"({"id": "d", "identity_id": "i", "device_name": "n", "label": "l", "created_at": "t"})", "ok"},
      {"device partition without name", from_value<DeviceSource>,
       R"({"id": "d", "identity_id": "i", "device_name": "n", "label": "l", "created_at": "t",
           "partitions": [{"mount_point": "/m"}]})",
       "missing field `name`"},
      {"device null partitions", from_value<DeviceSource>,
       R"({"id": "d", "identity_id": "i", "device_name": "n", "label": "l", "created_at": "t", "partitions": null})",
       "invalid type: null, expected a sequence"},
      {"device array of four", from_value<DeviceSource>, R"(["d", "i", "n", "l"])",
       "invalid length 5, expected struct DeviceSource with 7 elements"},
      {"device array of five", from_value<DeviceSource>, R"(["d", "i", "n", "l", []])",
       "invalid length 5, expected struct DeviceSource with 7 elements"},
      {"device array of six", from_value<DeviceSource>, R"(["d", "i", "n", "l", [["main"]], "t"])", "ok"},
      {"partition empty array", from_value<Partition>, "[]",
       "invalid length 0, expected struct Partition with 3 elements"},
      {"partition name only", from_value<Partition>, R"(["main"])", "ok"},
      {"partition three texts", from_value<Partition>, R"(["main", "/m", "uuid"])", "ok"},
      {"partition as text", from_value<Partition>, R"("main")",
       R"(invalid type: string "main", expected struct Partition)"},
  });
}

TEST(ConfigSubRecordTest, LifeDomainFavourAsksFeaturesAndPolicy) {
  run({
      {"domain without icon", from_value<LifeDomain>, R"({"name": "n", "description": "d", "check_in": "weekly"})",
       "ok"},
      {"domain null icon", from_value<LifeDomain>,
       R"({"name": "n", "description": "d", "check_in": "weekly", "icon": null})",
       "invalid type: null, expected a string"},
      {"domain without check_in", from_value<LifeDomain>, R"({"name": "n", "description": "d"})",
       "missing field `check_in`"},
      {"domain array of two", from_value<LifeDomain>, R"(["n", "d"])",
       "invalid length 2, expected struct LifeDomain with 4 elements"},
      {"domain array of three", from_value<LifeDomain>, R"(["n", "d", "c"])", "ok"},
      {"asks empty", from_value<FennickAsks>, "{}", "ok"},
      {"asks empty array", from_value<FennickAsks>, "[]", "ok"},
      {"asks [true]", from_value<FennickAsks>, "[true]", "ok"},
      {"asks [null]", from_value<FennickAsks>, "[null]", "invalid type: null, expected a boolean"},
      {"asks silenced twice", from_text<FennickAsks>, R"({"silenced": true, "silenced": true})",
       "duplicate field `silenced`"},
      {"asks array too long, text", from_text<FennickAsks>, "[true, null, null, 1]", "trailing characters"},
      {"features [true]", from_value<AppFeatures>, "[true]", "ok"},
      {"features [1]", from_value<AppFeatures>, "[1]", "invalid type: integer `1`, expected a boolean"},
      {"features eleven", from_value<AppFeatures>,
       "[true, true, true, true, true, true, true, true, true, true, true]",
       "invalid length 11, expected fewer elements in array"},
      {"features switch as number", from_value<AppFeatures>, R"({"capture_photos": 1})",
       "invalid type: integer `1`, expected a boolean"},
      {"features as text", from_value<AppFeatures>, R"("all")",
       R"(invalid type: string "all", expected struct AppFeatures)"},
      {"policy empty", from_value<ProcessingPolicy>, "{}", "ok"},
      {"policy []", from_value<ProcessingPolicy>, "[]", "ok"},
      {"policy [null]", from_value<ProcessingPolicy>, "[null]", "invalid type: null, expected string or map"},
      {"policy null key", from_value<ProcessingPolicy>, R"({"vlm_captioning": null})",
       "invalid type: null, expected string or map"},
      {"policy capitals", from_value<ProcessingPolicy>, R"({"vlm_captioning": "AC_ONLY"})",
       "unknown variant `AC_ONLY`, expected one of `always`, `high_power_only`, `ac_only`, `manual`"},
      {"policy prefix", from_value<ProcessingPolicy>, R"({"vlm_captioning": "high_power"})",
       "unknown variant `high_power`, expected one of `always`, `high_power_only`, `ac_only`, `manual`"},
      {"policy map of two", from_value<ProcessingPolicy>, R"({"llm_dreamer": {"ac_only": null, "manual": null}})",
       "invalid value: map, expected map with a single key"},
      {"policy five", from_value<ProcessingPolicy>, R"(["always", "always", "always", "always", "always"])",
       "invalid length 5, expected fewer elements in array"},
      {"policy five, text", from_text<ProcessingPolicy>, R"(["always", "always", "always", "always", "always"])",
       "trailing characters"},
      {"policy twice, text", from_text<ProcessingPolicy>, R"({"triage": "manual", "triage": "manual"})",
       "duplicate field `triage`"},
      {"policy word as number, text", from_text<ProcessingPolicy>, R"({"triage": 2})", "expected value"},
      {"policy keyed word with more, text", from_text<ProcessingPolicy>,
       R"({"llm_dreamer": {"ac_only": null, "manual": null}})", "expected value"},
      {"policy as text", from_value<ProcessingPolicy>, R"("always")",
       R"(invalid type: string "always", expected struct ProcessingPolicy)"},
  });
}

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
  EXPECT_EQ(codec::to_json_text(ProcessingPolicy{}),
            R"({"vlm_captioning":"high_power_only","voice_transcription":"always","triage":"always","llm_dreamer":"manual"})");
  EXPECT_EQ(json::to_text(codec::to_json_value(ProcessingPolicy{})),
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
      {"source, required keys", src, R"({"id": "b", "enabled": true, "source_type": )" + kind_json + R"(, "label": "l"})",
       "ok"},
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
      {"field twice, text", kind_text, R"({"type": "GitRepo", "path": "/r", "path": "/s"})",
       "duplicate field `path`"},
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
