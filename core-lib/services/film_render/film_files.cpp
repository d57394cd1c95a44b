#include "core-lib/services/film_render/film_files.h"

#include <fmt/format.h>

#include "base/text.h"
#include "decisions/vault_path_guard.h"
#include "platform/files.h"

namespace qm::film {

namespace fs = std::filesystem;

std::optional<std::string> sniff_media_kind(const fs::path& file) {
  // Never waited on: a FIFO a round put in a studio's media is no medium.
  const auto read = platform::read_regular_file_head(file, 12);
  if (!read) return std::nullopt;
  const std::size_t n = read->size();
  const std::string_view head(*read);
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
  if (n < 3) return std::nullopt;
  if (b(0) == 0xFF && b(1) == 0xD8 && b(2) == 0xFF) return "jpg";
  if (n < 4) return std::nullopt;
  if (head.starts_with("\x89PNG")) return "png";
  if (n == 12 && head.substr(4, 4) == "ftyp") {
    const std::string_view brand = head.substr(8, 4);
    for (std::string_view heif : {"avif", "heic", "heim", "heis", "heix", "hevc", "hevx", "mif1", "msf1"})
      if (brand == heif) return "heic";
    if (brand == "qt  ") return "mov";
    return "mp4";
  }
  if (n == 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return "webp";
  if (head.starts_with(std::string_view("II*\0", 4)) || head.starts_with(std::string_view("MM\0*", 4))) return "tif";
  return std::nullopt;
}

std::optional<PictureSize> picture_size_from_header(std::string_view bytes) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  const auto be16 = [&](std::size_t i) { return (b(i) << 8) | b(i + 1); };
  const auto be32 = [&](std::size_t i) { return (be16(i) << 16) | be16(i + 2); };
  if (bytes.size() >= 24 && bytes.starts_with("\x89PNG\r\n\x1a\n") && bytes.substr(12, 4) == "IHDR") {
    const PictureSize size{be32(16), be32(20)};
    if (size.width == 0 || size.height == 0 || size.width > 0x7fffffff || size.height > 0x7fffffff) return std::nullopt;
    return size;
  }
  if (bytes.size() < 4 || b(0) != 0xFF || b(1) != 0xD8) return std::nullopt;
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (b(at) != 0xFF) return std::nullopt;
    const std::uint32_t marker = b(at + 1);
    if (marker == 0xFF) {  // fill byte before a marker
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // image data before any frame header
    const std::size_t length = be16(at + 2);
    if (length < 2) return std::nullopt;
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      if (at + 9 > bytes.size() || length < 8 || b(at + 4) != 8) return std::nullopt;
      const PictureSize size{be16(at + 7), be16(at + 5)};
      if (size.width == 0 || size.height == 0) return std::nullopt;
      return size;
    }
    // Every other frame kind (lossless, arithmetic coding) is left to the
    // converter, which says whether it can read it.
    if (marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

Result<void> move_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return {};
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(fmt::format("could not write {}: {}", path_text(to), ec.message()));
  fs::remove(from, ec);
  return {};
}

std::string path_text(const fs::path& path) { return base::lossy_utf8(path.native()); }

Result<fs::path> resolve_vault_path(const fs::path& vault_root, std::string_view text) {
  const std::string_view trimmed = base::trim(text);
  const fs::path given{std::string(trimmed)};
  for (const auto& part : given)
    if (part == "..") return fail(fmt::format("`{}` climbs out of the vault", trimmed));
  if (given.is_absolute()) return given;
  return vault_root / given;
}

namespace {

// The path as the file system resolves it (links of the existing part followed).
std::string resolved_text(const fs::path& path) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(path, ec);
  return path_text(ec ? path.lexically_normal() : r);
}

}  // namespace

Result<fs::path> resolve_film_path(const FilmPlaces& places, std::string_view text, PathUse use) {
  auto path = resolve_vault_path(places.vault_root, text);
  if (!path) return path;
  const std::string resolved = resolved_text(*path);
  if (decisions::path_is_within(resolved, resolved_text(places.vault_root))) return path;
  if (use == PathUse::read)
    for (const fs::path& root : places.read_roots)
      if (!root.empty() && decisions::path_is_within(resolved, resolved_text(root))) return path;
  return fail(fmt::format("`{}` lies outside the vault", base::trim(text)));
}

std::string vault_display_path(const fs::path& vault_root, const fs::path& path) {
  std::string text;
  const fs::path rel = path.lexically_relative(vault_root);
  if (!vault_root.empty() && !rel.empty() && *rel.begin() != "..")
    text = path_text(rel);
  else
    text = path_text(path);
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

std::uint64_t file_size_or_zero(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

}  // namespace qm::film
