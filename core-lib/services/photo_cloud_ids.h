// The cloud identifiers that belong to the same picture as a photo: rows of
// the index captured within two seconds of it whose identifier has the same
// key (the part after the second colon) but comes from another library (a
// different first field).
//
//   auto neighbours = lookup_photo_cloud_id(connection, {"uuid-1", "uuid-2"});
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "platform/error.h"

namespace qm::services {

// Everything after the second colon, when the first field is not empty and
// that rest is at least 8 characters long.
std::optional<std::string> cloud_picture_key(std::string_view cloud_identifier);

// (distance in seconds, cloud identifier) of every row of the capture-window
// query (cloud_identifier, captured_at) that is a copy of the photo: the
// same picture key from another library (text before the first ':'). The
// rows are stepped to their end; a failed step ends them, a row that cannot
// be read is passed over.
std::vector<std::pair<std::uint64_t, std::string>> photo_copy_candidates(index::Statement& rows,
                                                                         std::string_view cloud_identifier,
                                                                         std::string_view picture_key,
                                                                         std::int64_t captured_at);

// Photo identifier → its neighbours' identifiers, nearest first (ties by
// identifier, each once). Photos without neighbours have no entry. Fails
// only when a query cannot be prepared.
Result<std::map<std::string, std::vector<std::string>>> lookup_photo_cloud_id(
    index::Connection& connection, const std::vector<std::string>& photo_ids);

}  // namespace qm::services
