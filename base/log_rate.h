// Rate limit for warnings that background loops repeat: the same message
// under one key is logged at most once per quiet period; a new message at once.
#pragma once

#include <chrono>
#include <string_view>

namespace qm::base {

inline constexpr std::chrono::seconds kLogQuietPeriod{600};

// True when the caller is to log `message` now.
bool should_log_again(std::string_view key, std::string_view message);

// The same decision with the clock reading and quiet period given, for tests.
bool should_log_again_at(std::string_view key, std::string_view message, std::chrono::steady_clock::time_point now,
                         std::chrono::nanoseconds quiet);

}  // namespace qm::base
