#include "desktop-app/ui/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace qm::desktop::ui {

const Asset* find_asset(std::string_view path) {
  if (path == "/") path = "/index.html";
  const auto assets = page_assets();
  const auto it = std::lower_bound(assets.begin(), assets.end(), path,
                                   [](const Asset& a, std::string_view p) { return a.path < p; });
  if (it == assets.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> decompress(const Asset& asset) {
  std::string out(asset.size, '\0');
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(asset.compressed.size(), reinterpret_cast<const uint8_t*>(asset.compressed.data()),
                                              &size, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return std::nullopt;
  return out;
}

std::string content_security_policy(std::string_view media_scheme) {
  const std::string media = media_scheme.empty() ? std::string() : " " + std::string(media_scheme) + ":";
  std::string scripts = "script-src 'self'";
  for (std::string_view hash : script_hashes()) {
    scripts += ' ';
    scripts += hash;
  }
  return "default-src 'self'; " + scripts +
         "; style-src 'self'; img-src 'self' data: blob:" + media + "; font-src 'self'; media-src 'self' blob:" + media +
         "; connect-src 'self'; "
         "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace qm::desktop::ui
