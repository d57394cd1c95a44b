#include "core/models/asset_lock.h"

#include <charconv>
#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include "core/models/asset_frontmatter.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/system.h"

namespace qm::models {

namespace {

constexpr std::string_view kAssetLockLog = "quillmoor::models::asset_lock";
constexpr std::int64_t kStaleAfterSecs = 3601;

// A decimal number with an optional leading "+" (and "-" when signed); the
// whole piece must be the number.
template <class Int>
std::optional<Int> parse_decimal(std::string_view piece) {
  if (piece.starts_with('+')) {
    piece.remove_prefix(1);
    if (piece.starts_with('-')) return std::nullopt;
  }
  if (piece.empty()) return std::nullopt;
  Int value{};
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

}  // namespace

bool process_is_alive(std::int32_t pid) {
  if (pid <= 0) return false;
  return platform::process_is_running(pid);
}

bool asset_lock_is_active(std::string_view lock, std::int64_t now) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t colon = lock.find(':', start);
    pieces.push_back(lock.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (pieces.size() < 3) return true;  // unreadable: leave the asset alone

  const std::optional<std::uint32_t> pid = parse_decimal<std::uint32_t>(pieces[1]);
  if (pid) {
    if (static_cast<std::int64_t>(*pid) == platform::current_process_id()) return true;
    auto host = platform::host_name();
    if (host && !host->empty() && base::lossy_utf8(*host) == pieces[0]) {
      // Ids above the signed 32-bit range wrap below zero and count as gone.
      if (process_is_alive(static_cast<std::int32_t>(*pid))) return true;
      log::warn(kAssetLockLog, "Lock holder pid {} is no longer running (this host): {}. Ignoring lock.", *pid, lock);
      return false;
    }
  }

  const std::optional<std::int64_t> taken = parse_decimal<std::int64_t>(pieces[2]);
  if (!taken) return true;
  const __int128 age = static_cast<__int128>(now) - *taken;
  if (age < kStaleAfterSecs) return true;
  const auto shown = static_cast<std::int64_t>(std::min<__int128>(age, std::numeric_limits<std::int64_t>::max()));
  log::warn(kAssetLockLog, "Lock is stale ({}s old, foreign host): {}. Ignoring lock.", shown, lock);
  return false;
}

bool asset_lock_is_active(const std::optional<std::string>& lock) {
  if (!lock) return false;
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return asset_lock_is_active(*lock, now.count());
}

bool asset_lock_is_active(const AssetFrontmatter& frontmatter) { return asset_lock_is_active(frontmatter.lock); }

}  // namespace qm::models
