// The entity generation over the registry index, which POST
// /generate-entities and the daemon's start-up and watch loop run, and the
// payloads of its "entity-generation-complete" event.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <string>

#include "codec/json_value.h"
#include "platform/error.h"

namespace qm::index {
class RegistryIndex;
}  // namespace qm::index

namespace qm::daemon {

// What the entity generation made.
struct EntityGenerationStats {
  std::uint64_t people_created = 0;
  std::uint64_t people_updated = 0;
  std::uint64_t places_created = 0;
  std::uint64_t places_updated = 0;
  std::uint64_t groups_created = 0;
  std::uint64_t groups_updated = 0;
  std::uint64_t events_created = 0;
};

// This product has no knowledge graph: logs that it skips and answers zeros.
boost::asio::awaitable<Result<EntityGenerationStats>> generate_entities(const std::filesystem::path& registry_dir,
                                                                        const std::string& identity_id,
                                                                        index::RegistryIndex& index);

// The payload of "entity-generation-complete" from the watch loop's refresh
// (the start-up's own also carries `people_updated`).
json::Value entity_refresh_payload(const EntityGenerationStats& stats);

// The payload of "entity-generation-complete": the counts made, with
// `people_updated` where the start-up reports it.
json::Value entity_generation_payload(const EntityGenerationStats& stats, bool with_people_updated);

}  // namespace qm::daemon
