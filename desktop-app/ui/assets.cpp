#include "desktop-app/ui/assets.h"

#include <brotli/decode.h>

namespace qm::desktop::ui {

namespace {

const Asset* find_in(std::span<const Asset> assets, const AssetIndex& index, std::string_view path) {
  if (index.slots.empty()) return nullptr;
  const std::int16_t at = index.slots[asset_slot_hash(path, index.seed) & (index.slots.size() - 1)];
  if (at < 0 || static_cast<std::size_t>(at) >= assets.size() || assets[at].path != path) return nullptr;
  return &assets[at];
}

}  // namespace

const Asset* find_asset(std::string_view path) {
  return find_in(page_assets(), page_asset_index(), path == "/" ? "/index.html" : path);
}

const Asset* find_shell_asset(std::string_view path) { return find_in(shell_assets(), shell_asset_index(), path); }

std::optional<std::string> decompress(const Asset& asset) {
  std::string out(asset.size, '\0');
  std::size_t size = out.size();
  const auto result =
      BrotliDecoderDecompress(asset.compressed.size(), reinterpret_cast<const uint8_t*>(asset.compressed.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return std::nullopt;
  return out;
}

std::string content_security_policy(std::string_view media_scheme) {
  const std::string media = media_scheme.empty() ? std::string() : " " + std::string(media_scheme) + ":";
  std::string scripts = "script-src 'self'";
  for (const auto list : {script_hashes(), shell_script_hashes()}) {
    for (std::string_view hash : list) {
      scripts += ' ';
      scripts += hash;
    }
  }
  return "default-src 'self'; " + scripts + "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:" + media +
         "; font-src 'self'; media-src 'self' blob:" + media +
         "; connect-src 'self'; "
         "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace qm::desktop::ui
