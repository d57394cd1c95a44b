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
      {"cloud, required keys", from_value<CloudSource>, "{" + cloud_keys + R"(, "created_at": "t", "last_seen": "t"})",
       "ok"},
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
      {"features eleven", from_value<AppFeatures>, "[true, true, true, true, true, true, true, true, true, true, true]",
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

}  // namespace
}  // namespace qm::models
