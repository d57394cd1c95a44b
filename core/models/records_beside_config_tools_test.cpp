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

TEST(OtherRecordsTest, ToolParameters) {
  run({
      {"identity params", from_value<CreateIdentityParams>, R"({"id": "a", "display_name": "A"})", "ok"},
      {"set_active as text", from_value<CreateIdentityParams>,
       R"({"id": "a", "display_name": "A", "set_active": "false"})",
       R"(invalid type: string "false", expected a boolean)"},
      {"identity params array without set_active", from_value<CreateIdentityParams>, R"(["a", "A"])",
       "invalid length 2, expected struct CreateIdentityParams with 4 elements"},
      {"identity params array to set_active", from_value<CreateIdentityParams>, R"(["a", "A", null])", "ok"},
      {"cloud params without types", from_value<AddCloudSourceParams>,
       R"({"identity_id": "i", "provider": "p", "label": "l"})", "ok"},
      {"cloud params types as text", from_value<AddCloudSourceParams>,
       R"({"identity_id": "i", "provider": "p", "label": "l", "content_types": "photos"})",
       R"(invalid type: string "photos", expected a sequence)"},
      {"cloud params array of three", from_value<AddCloudSourceParams>, R"(["i", "p", "l"])",
       "invalid length 3, expected struct AddCloudSourceParams with 4 elements"},
      {"device params empty partitions", from_value<AddDeviceSourceParams>,
       R"({"identity_id": "i", "device_name": "d", "label": "l", "partitions": []})", "ok"},
      {"device params without partitions", from_value<AddDeviceSourceParams>,
       R"({"identity_id": "i", "device_name": "d", "label": "l"})", "missing field `partitions`"},
      {"device params partition without name", from_value<AddDeviceSourceParams>,
       R"({"identity_id": "i", "device_name": "d", "label": "l", "partitions": [{"mount_point": "/m"}]})",
       "missing field `name`"},
      {"partition input of one", from_value<McpPartitionInput>, R"(["main"])",
       "invalid length 1, expected struct McpPartitionInput with 3 elements"},
      {"no parameters, any object", from_value<VaultSyncParams>, R"({"a": [1, {"b": 2}], "c": null})", "ok"},
      {"no parameters, empty array", from_value<RoundStatusParams>, "[]", "ok"},
      {"no parameters, two elements", from_value<LocalLlmStatusParams>, "[1, 2]",
       "invalid length 2, expected fewer elements in array"},
      {"no parameters, null", from_value<RoundStatusParams>, "null",
       "invalid type: null, expected struct RoundStatusParams"},
      {"areas with number", from_value<ListAreasParams>, R"({"set": 5})",
       "invalid type: integer `5`, expected a string"},
      {"archive restore as text", from_value<ArchiveMapParams>, R"({"restore": "yes"})",
       R"(invalid type: string "yes", expected a boolean)"},
      {"map float days", from_value<LwfMapParams>, R"({"past_days": 7.5})",
       "invalid type: floating point `7.5`, expected i64"},
      {"map negative days", from_value<LwfMapParams>, R"({"past_days": -3})", "ok"},
      {"dreamer empty", from_value<TriggerDreamerParams>, "{}", "ok"},
      {"workstream empty", from_value<CreateWorkstreamParams>, "{}", "ok"},
      {"period round empty", from_value<PeriodCloseRoundParams>, "{}", "ok"},
  });
}

}  // namespace
}  // namespace qm::models
