// Photo addresses in registry notes that still name the photo server's old
// fixed port 21435 on this machine are rewritten to the daemon's port, once
// per pass id ("photo_url_v1", then "photo_url_v2").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/error.h"

namespace qm::migrations {

inline constexpr std::uint16_t kOldPhotoPort = 21435;

// `print` receives the pass's console lines. Per-note failures are logged and
// skipped; a failure to load or save the configuration fails the pass.
Result<void> rewrite_photo_urls(std::string_view id, const std::filesystem::path& registry, std::uint16_t port,
                                const std::function<void(std::string_view)>& print);

}  // namespace qm::migrations
