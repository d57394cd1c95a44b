#include "core-lib/services/demo_dataset/dataset_manifest.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "core-lib/services/demo_dataset/dataset_addresses.h"
#include "base/text.h"
#include "platform/files.h"

namespace qm::services::demo {
namespace fs = std::filesystem;
namespace {

// Lines end with LF or CR LF; the last needs no line end. Each is trimmed.
template <typename Fn>
void for_each_trimmed_line(std::string_view text, Fn&& fn) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    fn(base::trim(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

bool is_hex_digest(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::optional<std::uint64_t> decimal(std::string_view s) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// "<path> <size> <sha256>" or "<path>".
DatasetFile split_line(std::string_view line) {
  std::size_t hash_start = line.size();
  while (hash_start > 0 && !is_blank(line[hash_start - 1])) --hash_start;
  const std::string_view hash = line.substr(hash_start);
  std::string_view rest = line.substr(0, hash_start);
  while (!rest.empty() && is_blank(rest.back())) rest.remove_suffix(1);
  std::size_t size_start = rest.size();
  while (size_start > 0 && !is_blank(rest[size_start - 1])) --size_start;
  const std::string_view size_text = rest.substr(size_start);
  std::string_view path = rest.substr(0, size_start);
  while (!path.empty() && is_blank(path.back())) path.remove_suffix(1);
  const auto size = decimal(size_text);
  if (path.empty() || hash_start == 0 || !size || !is_hex_digest(hash)) return {std::string(line), std::nullopt};
  std::string lower(hash);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return {std::string(path), FileDigest{*size, std::move(lower)}};
}

std::string after_prefix(std::string_view line, std::size_t n) { return std::string(base::trim(line.substr(n))); }

}  // namespace

std::vector<DatasetFile> fixture_manifest_files(std::string_view text) {
  std::vector<DatasetFile> out;
  for_each_trimmed_line(text, [&](std::string_view line) {
    if (line.empty() || line.front() == '#') return;
    out.push_back(split_line(line));
  });
  return out;
}

std::vector<std::string> fixture_manifest_lines(std::string_view text) {
  std::vector<std::string> out;
  for (DatasetFile& f : fixture_manifest_files(text)) out.push_back(std::move(f.path));
  return out;
}

Result<std::vector<DatasetFile>> household_manifest_files(std::string_view text) {
  std::vector<DatasetFile> files = fixture_manifest_files(text);
  if (files.empty()) return fail("the household's manifest lists no files");
  for (const DatasetFile& f : files) {
    if (!f.path.starts_with(kHouseholdFixturePrefix) || !is_dataset_relative_path(f.path))
      return fail(fmt::format("the household's manifest lists {}, which is outside {}", f.path, kHouseholdFixture));
  }
  return files;
}

Result<std::vector<std::string>> household_manifest_paths(std::string_view text) {
  auto files = household_manifest_files(text);
  if (!files) return std::unexpected(files.error());
  std::vector<std::string> out;
  for (DatasetFile& f : *files) out.push_back(std::move(f.path));
  return out;
}

std::vector<std::string> audio_manifest_files(std::string_view text) {
  std::vector<std::string> out;
  for_each_trimmed_line(text, [&](std::string_view line) {
    if (!line.starts_with("- file:")) return;
    std::string entry = after_prefix(line, 7);
    if (!entry.empty()) out.push_back(std::move(entry));
  });
  return out;
}

std::vector<PhotoManifestEntry> photo_manifest_entries(std::string_view text) {
  std::vector<PhotoManifestEntry> out;
  std::optional<std::string> pending;
  for_each_trimmed_line(text, [&](std::string_view line) {
    if (line.starts_with("- file:")) {
      pending = after_prefix(line, 7);
    } else if (line.starts_with("era:") && pending) {
      out.push_back({std::move(*pending), after_prefix(line, 4)});
      pending.reset();
    }
  });
  return out;
}

bool is_dataset_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find_first_of("\\:") != std::string_view::npos) return false;
  // A NUL would end the name early in every system call that receives it.
  if (path.find('\0') != std::string_view::npos) return false;
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

bool household_cache_is_current(const fs::path& cache_dir) {
  std::error_code ec;
  const fs::path manifest = cache_dir / std::string(kHouseholdFixture) / std::string(kManifestFileName);
  if (!fs::is_regular_file(manifest, ec) || ec) return false;
  auto marker = platform::read_file(cache_dir / std::string(kDatasetVersionFile));
  if (!marker || !base::is_valid_utf8(*marker)) return false;
  return base::trim(*marker) == std::to_string(kDatasetVersion);
}

std::string photo_library_file(const PhotoManifestEntry& entry) { return entry.era + "/" + entry.file + ".jpg"; }

namespace {
void walk(const fs::path& root, const fs::path& folder, std::vector<std::string>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    // A link is listed as the item it is, never walked into: a link to a
    // folder elsewhere must not bring that folder's files into the cache.
    if (it->is_directory(kind_ec) && !it->is_symlink(kind_ec)) {
      walk(root, it->path(), out);
      continue;
    }
    const fs::path relative = it->path().lexically_relative(root);
    if (relative.empty()) continue;
    std::string text = base::lossy_utf8(relative.generic_string());
    std::replace(text.begin(), text.end(), '\\', '/');
    out.push_back(std::move(text));
  }
}
}  // namespace

std::vector<std::string> list_files_relative(const fs::path& folder) {
  std::vector<std::string> out;
  walk(folder, folder, out);
  return out;
}

std::vector<std::string> files_not_in_manifest(const std::vector<std::string>& listed,
                                               const std::vector<std::string>& manifest) {
  const std::unordered_set<std::string_view> named(manifest.begin(), manifest.end());
  std::vector<std::string> out;
  for (const std::string& p : listed) {
    if (!named.contains(p)) out.push_back(p);
  }
  std::stable_sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> retired_photo_files(const std::vector<std::string>& listed,
                                             const std::vector<PhotoManifestEntry>& entries) {
  std::unordered_set<std::string> named;
  for (const PhotoManifestEntry& e : entries) named.insert(photo_library_file(e));
  std::vector<std::string> out;
  for (const std::string& p : listed) {
    if (p.size() >= 4 && p.ends_with(".jpg") && !named.contains(p)) out.push_back(p);
  }
  std::stable_sort(out.begin(), out.end());
  return out;
}

bool keep_cached_dataset_file(std::string_view path, bool exists) { return exists && is_dataset_media_file(path); }

std::string dataset_relative_name(std::string_view folder, std::string_view below) {
  std::string out(folder);
  out += '/';
  out += below;
  return out;
}

}  // namespace qm::services::demo
