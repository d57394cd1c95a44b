#include "core-lib/services/photos/explore_scan.h"

#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "core-lib/services/photos/folder_listing.h"
#include "core-lib/services/photos/text_lines.h"
#include "base/atomic_write.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace qm::photos {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

}  // namespace

std::uint64_t siphash13_zero_key(std::string_view bytes) {
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  auto byte = [&](std::size_t at) { return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at])); };
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    for (int k = 0; k < 8; ++k) m |= byte(i + k) << (8 * k);
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
  for (std::size_t k = 0; i + k < n; ++k) last |= byte(i + k) << (8 * k);
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int r = 0; r < 3; ++r) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::string explore_scan_id(std::string_view path, std::uint64_t depth, bool compute_sizes) {
  std::string message = base::lossy_utf8(path);
  message.push_back('\xff');
  for (int k = 0; k < 8; ++k) message.push_back(static_cast<char>((depth >> (8 * k)) & 0xff));
  message.push_back(compute_sizes ? '\x01' : '\x00');
  return fmt::format("{:x}", siphash13_zero_key(message));
}

namespace {

std::optional<FileTime> mtime_of(const struct stat& st) {
  return FileTime{} + std::chrono::seconds(st.st_mtim.tv_sec) +
         std::chrono::duration_cast<FileTime::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

bool skipped_name(std::string_view name) {
  return name == ".Trashes" || name == ".DS_Store" || name == ".fseventsd" || name == ".Spotlight-V100" ||
         name.starts_with("._");
}

struct TreeBudget {
  std::uint64_t lines = 0;
  std::chrono::steady_clock::time_point deadline;
  bool cut = false;
  bool room() {
    if (cut) return false;
    if (lines >= kMaxExploreLines || std::chrono::steady_clock::now() > deadline) cut = true;
    return !cut;
  }
  void add(std::string& out, std::string line) {
    out += line;
    out += '\n';
    ++lines;
  }
};

struct Entry {
  fs::path path;
  std::string name;
  std::string key;  // lower-cased name, for sorting
  std::uint64_t size = 0;
  std::optional<FileTime> modified;
};

void append_folder_tree(std::string& out, const fs::path& folder, std::uint64_t depth, bool sizes,
                        const std::string& indent, TreeBudget& budget) {
  if (!budget.room()) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    budget.add(out, fmt::format("{}[error: {}]", indent, ec.message()));
    return;
  }
  std::vector<Entry> folders, files;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    Entry entry;
    entry.path = it->path();
    entry.name = base::lossy_utf8(entry.path.filename().string());
    if (skipped_name(entry.name)) continue;
    struct stat st {};
    if (::lstat(entry.path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    entry.modified = mtime_of(st);
    entry.key = base::unicode_lower(entry.name);
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(std::move(entry));
    } else {
      entry.size = static_cast<std::uint64_t>(st.st_size);
      files.push_back(std::move(entry));
    }
  }
  auto by_key = [](const Entry& a, const Entry& b) { return a.key < b.key; };
  std::stable_sort(folders.begin(), folders.end(), by_key);
  std::stable_sort(files.begin(), files.end(), by_key);
  for (const Entry& sub : folders) {
    if (!budget.room()) return;
    if (sizes) {
      const FolderSummary summary = summarize_folder(
          sub.path, 100000, std::min(budget.deadline, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
      budget.add(out, fmt::format("{}{}/  {}  {}", indent, sub.name, format_size_text(summary.total_bytes),
                                  format_date_text(sub.modified)));
    } else {
      budget.add(out, fmt::format("{}{}/  {}", indent, sub.name, format_date_text(sub.modified)));
    }
    if (depth > 1) append_folder_tree(out, sub.path, depth - 1, sizes, indent + "  ", budget);
  }
  for (const Entry& file : files) {
    if (!budget.room()) return;
    budget.add(out, fmt::format("{}{}  {}  {}", indent, file.name, format_size_text(file.size),
                                format_date_text(file.modified)));
  }
}

// Listings older than the cache's freshness are of no more use: a scan
// removes them, so the folder never grows past what ten minutes of scans make.
void prune_cache(const fs::path& cache_dir) {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(cache_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (!it->is_regular_file(e) || it->path().extension() != ".txt") continue;
    const auto modified = it->last_write_time(e);
    if (!e && now - modified >= kExploreCacheFresh) fs::remove(it->path(), e);
  }
}

bool is_fresh(const fs::path& file) {
  std::error_code ec;
  const auto modified = fs::last_write_time(file, ec);
  if (ec) return false;
  const auto now = fs::file_time_type::clock::now();
  return modified <= now && now - modified < kExploreCacheFresh;
}

Result<std::string> make_listing(const ExploreRequest& request, const ExploreSetting& setting) {
  struct stat st {};
  if (::lstat(request.path.c_str(), &st) != 0) {
    return fail(fmt::format("Cannot access {}: {}", request.path, Error::from_errno(errno).display()));
  }
  if (S_ISLNK(st.st_mode)) return fail(fmt::format("{} is not a file or directory", request.path));
  if (!S_ISDIR(st.st_mode)) {
    return fmt::format("{} {} {}", request.path, format_size_text(static_cast<std::uint64_t>(st.st_size)),
                       format_date_text(mtime_of(st)));
  }
  TreeBudget budget;
  budget.deadline = std::chrono::steady_clock::now() + setting.tree_deadline;
  std::string text;
  if (request.compute_sizes) {
    const FolderSummary summary = summarize_folder(request.path, 1000000, budget.deadline);
    text = fmt::format("{}/  {}  {}files\n", request.path, format_size_text(summary.total_bytes), summary.file_count);
  } else {
    text = fmt::format("{}/\n", request.path);
  }
  append_folder_tree(text, request.path, std::min(request.depth, kMaxExploreDepth), request.compute_sizes, "  ",
                     budget);
  if (budget.cut) {
    text += fmt::format("[listing cut after {} lines: the folder is larger than one scan lists; explore a subfolder]\n",
                        budget.lines);
  }
  return text;
}

}  // namespace

std::string explore_page(std::string_view listing, std::string_view scan_id, const fs::path& cache_file,
                         std::uint64_t max_tokens, std::uint64_t offset) {
  const auto lines = text_lines(listing);
  const std::uint64_t total = lines.size();
  // At least one line a page, so a small budget still moves the reader on.
  const std::uint64_t per_page = std::max<std::uint64_t>(1, max_tokens / 15);
  if (offset >= total) {
    return fmt::format("[scan_id={} file={}]\n[offset {} beyond {} total lines]", scan_id, cache_file.string(), offset,
                       total);
  }
  const std::uint64_t end = std::min(total, offset + per_page);
  std::string page = fmt::format("[scan_id={} file={} lines={} showing={}-{}]\n", scan_id, cache_file.string(), total,
                                 offset + 1, end);
  for (std::uint64_t i = offset; i < end; ++i) {
    if (i > offset) page += '\n';
    page += lines[i];
  }
  if (end < total) page += fmt::format("\n[+{} more lines, use offset={}]", total - end, end);
  return page;
}

Result<std::string> explore_path_tree(const ExploreRequest& request, const ExploreSetting& setting) {
  if (auto refusal = decisions::guard_vault_path(request.path, setting.guard)) return fail(std::move(*refusal));
  const std::string scan_id = explore_scan_id(request.path, request.depth, request.compute_sizes);
  std::error_code ec;
  fs::create_directories(setting.cache_dir.parent_path(), ec);
  (void)platform::make_private_folder(setting.cache_dir);
  prune_cache(setting.cache_dir);
  const fs::path cache_file = setting.cache_dir / (scan_id + ".txt");
  if (!is_fresh(cache_file)) {
    auto listing = make_listing(request, setting);
    if (!listing) return fail(std::move(listing.error()));
    base::AtomicWriteOptions options;
    options.mode = 0600;
    if (auto written = base::write_file_atomically(cache_file, *listing, options); !written) {
      return fail(fmt::format("Failed to write scan cache: {}", written.error().display()));
    }
  }
  auto text = platform::read_regular_file(cache_file, 1ULL << 31);
  if (!text) return fail(fmt::format("Failed to read scan cache: {}", text.error().display()));
  return explore_page(*text, scan_id, cache_file, request.max_tokens, request.offset);
}

}  // namespace qm::photos
