#include "desktop-app/ui/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace qm::desktop::ui {

namespace {

const Asset* find_in(std::span<const Asset> assets, std::string_view path) {
  const auto it = std::lower_bound(assets.begin(), assets.end(), path,
                                   [](const Asset& a, std::string_view p) { return a.path < p; });
  if (it == assets.end() || it->path != path) return nullptr;
  return &*it;
}

}  // namespace

const Asset* find_asset(std::string_view path) { return find_in(page_assets(), path == "/" ? "/index.html" : path); }

const Asset* find_shell_asset(std::string_view path) { return find_in(shell_assets(), path); }

std::optional<std::string> decompress(const Asset& asset) {
  std::string out(asset.size, '\0');
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(asset.compressed.size(), reinterpret_cast<const uint8_t*>(asset.compressed.data()),
                                              &size, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return std::nullopt;
  return out;
}

std::string content_security_policy() {
  std::string scripts = "script-src 'self'";
  for (const auto list : {script_hashes(), shell_script_hashes()}) {
    for (std::string_view hash : list) {
      scripts += ' ';
      scripts += hash;
    }
  }
  return "default-src 'self'; " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self'; media-src 'self' blob:; connect-src 'self'; "
         "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace qm::desktop::ui
