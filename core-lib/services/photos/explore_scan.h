// The folder explore scan: a folder (or file) of the person's computer as an
// indented text tree of names, sizes and days, kept whole in a cache file for
// ten minutes and handed out in pages that fit a token budget, so an agent
// can read a large tree piece by piece.
//
//   ExploreRequest request{.path = "/home/ada/Pictures", .max_tokens = 4000, .depth = 2};
//   auto page = explore_path_tree(request, {.guard = context, .cache_dir = cache});
//   // "[scan_id=… file=… lines=600 showing=1-266]\n…\n[+334 more lines, use offset=266]"
//
// Bounds: the tree goes at most kMaxExploreDepth levels deep, holds at most
// kMaxExploreLines lines and stops growing at its deadline; a listing cut so
// ends with a line that says so. The cache folder is private to the user, its
// files too, and files older than ten minutes are removed by the next scan.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "decisions/vault_path_guard.h"
#include "platform/error.h"

namespace qm::photos {

inline constexpr std::uint64_t kMaxExploreDepth = 32;
inline constexpr std::uint64_t kMaxExploreLines = 200000;
inline constexpr std::chrono::seconds kExploreCacheFresh{600};

struct ExploreRequest {
  std::string path;
  std::uint64_t max_tokens = 4000;
  std::uint64_t depth = 2;
  bool compute_sizes = false;
  std::uint64_t offset = 0;
};

struct ExploreSetting {
  decisions::PathGuardContext guard;
  std::filesystem::path cache_dir;  // "explore-cache" in the application's temporary folder
  std::chrono::seconds tree_deadline{60};
};

// The key of a listing: SipHash-1-3 (zero key) of the path text, 0xFF, the
// depth (8 bytes, little end first) and the sizes flag, in lower-case hex.
std::string explore_scan_id(std::string_view path, std::uint64_t depth, bool compute_sizes);

// The SipHash-1-3 digest with a zero key.
std::uint64_t siphash13_zero_key(std::string_view bytes);

// The page text, or the failure: the path guard's refusal, "Cannot access
// …: …", "… is not a file or directory", "Failed to write scan cache: …",
// "Failed to read scan cache: …".
Result<std::string> explore_path_tree(const ExploreRequest& request, const ExploreSetting& setting);

// The page of a whole listing text (lines split as text_lines does).
std::string explore_page(std::string_view listing, std::string_view scan_id, const std::filesystem::path& cache_file,
                         std::uint64_t max_tokens, std::uint64_t offset);

}  // namespace qm::photos
