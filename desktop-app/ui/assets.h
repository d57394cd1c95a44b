// The embedded page: every asset the page loads, stored brotli-compressed in
// the executable by the build (pack_assets.cpp), with the content-security
// hashes of its scripts computed by the build from their exact bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::desktop::ui {

struct Asset {
  std::string_view path;          // begins with "/"
  std::string_view content_type;  // from the extension
  std::string_view compressed;    // one brotli stream
  std::size_t size;               // uncompressed
  bool script;
};

// A table's lookup: one hash of the path and one comparison. The build picks
// the seed so that no two of the table's paths share a slot; a slot holds the
// index of its asset in the table, or -1. There is a power of two of slots.
struct AssetIndex {
  std::uint64_t seed;
  std::span<const std::int16_t> slots;
};
// FNV-1a over the path, started from the seed.
constexpr std::uint64_t asset_slot_hash(std::string_view path, std::uint64_t seed) {
  std::uint64_t h = 14695981039346656037ull ^ seed;
  for (char c : path) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}
AssetIndex page_asset_index();
AssetIndex shell_asset_index();

// The page's own assets, sorted by path.
std::span<const Asset> page_assets();
// The asset of exactly `path`; "/" is "/index.html".
const Asset* find_asset(std::string_view path);
// "'sha256-<base64>'", one per script asset of the page.
std::span<const std::string_view> script_hashes();

// Files a shell serves beside the page and that are none of its assets (the
// page global, which the loopback shell serves and the window shell
// injects), sorted by path, with their script hashes.
inline constexpr std::string_view kPageGlobalPath = "/shell-shim.js";
std::span<const Asset> shell_assets();
const Asset* find_shell_asset(std::string_view path);
std::span<const std::string_view> shell_script_hashes();
// The asset's bytes; none when its stream does not decode (a build fault).
std::optional<std::string> decompress(const Asset& asset);

// The page's Content-Security-Policy: only its own origin, scripts only from
// files of the page and the shells (no inline script, no eval), no plugins,
// no framing by others. Styles may be inline: the terminal and the charts
// write their own style elements and attributes as they draw. `media_scheme`,
// when given, may also serve images and media (the window shell's review
// media scheme).
std::string content_security_policy(std::string_view media_scheme = {});

}  // namespace qm::desktop::ui
