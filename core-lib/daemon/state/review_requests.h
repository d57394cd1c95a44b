// The daemon's list of review requests: the 20 most recent, oldest first,
// numbered from 1 in the order they were made. It lives as long as the
// process and is never saved; one lock guards the list and its counter.
//
//   auto request = add_review_request("transcription", std::nullopt, {note}, std::nullopt);
//   for (const auto& r : review_requests_snapshot()) ...
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/models/review_request.h"

namespace qm::daemon {

inline constexpr std::size_t kReviewRequestRoom = 20;

// Stamps the next number and the current time, appends the request, drops
// the oldest beyond the room, and returns a copy of it.
models::ReviewRequest add_review_request(std::string kind, std::optional<std::string> title,
                                         std::vector<std::string> files, std::optional<std::string> preview);
std::vector<models::ReviewRequest> review_requests_snapshot();

}  // namespace qm::daemon
