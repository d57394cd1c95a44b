#include "core-lib/daemon/state/entity_generation.h"

// g++ 12 inlines Asio's recycling allocator of coroutine frames and then
// reports its matching delete as mismatched; the pair is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "core-lib/runtime/async.h"
#include "base/log.h"

namespace qm::daemon {

namespace fs = std::filesystem;
using runtime::Task;

namespace {
constexpr std::string_view kEntityTarget = "quillmoor::services::entity_generator";
}  // namespace

Task<Result<EntityGenerationStats>> generate_entities(const fs::path&, const std::string&, index::RegistryIndex&) {
  log::debug(kEntityTarget, "Entity generation skipped \xe2\x80\x94 tallyfern has no knowledge graph");
  co_return EntityGenerationStats{};
}

json::Value entity_generation_payload(const EntityGenerationStats& s, bool with_people_updated) {
  json::Value payload = json::Value::object();
  payload["people_created"] = s.people_created;
  if (with_people_updated) payload["people_updated"] = s.people_updated;
  payload["places_created"] = s.places_created;
  payload["groups_created"] = s.groups_created;
  payload["events_created"] = s.events_created;
  return payload;
}

json::Value entity_refresh_payload(const EntityGenerationStats& s) { return entity_generation_payload(s, false); }

}  // namespace qm::daemon
