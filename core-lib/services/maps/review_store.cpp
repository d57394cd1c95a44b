#include "core-lib/services/maps/review_store.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "base/atomic_write.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/sha256.h"

namespace qm::services {

namespace {

struct KeptReview {
  std::string vault;
  std::string path;
  std::string review;
  std::string reviewed_at;
  std::string reviewed_words;
  std::string content;
};

struct KeptReviews {
  std::vector<KeptReview> reviews;
};

}  // namespace
}  // namespace qm::services

namespace qm::codec {

template <>
inline constexpr auto describe<services::KeptReview> = record<services::KeptReview>(
    "KeptReview", field(&services::KeptReview::vault, "vault"), field(&services::KeptReview::path, "path"),
    field(&services::KeptReview::review, "review"), field(&services::KeptReview::reviewed_at, "reviewed_at"),
    field(&services::KeptReview::reviewed_words, "reviewed_words"), field(&services::KeptReview::content, "content"));

template <>
inline constexpr auto describe<services::KeptReviews> =
    record<services::KeptReviews>("KeptReviews", field(&services::KeptReviews::reviews, "reviews").defaulted());

}  // namespace qm::codec

namespace qm::services {

namespace {

namespace fs = std::filesystem;

std::mutex& pass_records_lock() {
  static std::mutex lock;
  return lock;
}

// The forms a record is known by: the vault as an absolute, normal path and
// the record's path with forward slashes.
std::string vault_key(const fs::path& vault) {
  std::error_code ec;
  fs::path absolute = fs::absolute(vault, ec);
  if (ec) absolute = vault;
  std::string text = absolute.lexically_normal().generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string path_key(std::string_view path) {
  std::string text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

KeptReviews read_kept(const fs::path& file) {
  auto text = platform::read_file(file);
  if (!text) return {};
  return codec::read_from_text<KeptReviews>(*text).value_or(KeptReviews{});
}

}  // namespace

std::optional<fs::path> pass_records_path(const fs::path& vault) {
  auto folder = platform::daemon_private_folder();
  if (!folder) return std::nullopt;
  return *folder / "reviews" / (platform::sha256_hex(vault_key(vault)).substr(0, 16) + ".json");
}

Result<void> keep_pass_record(const fs::path& vault, std::string_view path,
                              const decisions::review::PassRecord& record) {
  auto file = pass_records_path(vault);
  if (!file) return qm::fail("no configuration folder to keep the review in");
  std::lock_guard guard(pass_records_lock());
  if (auto made = platform::make_private_folders(file->parent_path()); !made) return made;
  KeptReviews kept = read_kept(*file);
  const std::string v = vault_key(vault), p = path_key(path);
  std::erase_if(kept.reviews, [&](const KeptReview& r) { return r.vault == v && r.path == p; });
  kept.reviews.push_back({v, p, record.review, record.reviewed_at, record.reviewed_words, record.content});
  if (kept.reviews.size() > kKeptPassRecords)
    kept.reviews.erase(kept.reviews.begin(),
                       kept.reviews.begin() + static_cast<std::ptrdiff_t>(kept.reviews.size() - kKeptPassRecords));
  return base::write_file_atomically(*file, codec::to_json_text(kept), {.mode = 0600, .before_rename = {}});
}

std::optional<decisions::review::PassRecord> find_pass_record(const fs::path& vault, std::string_view path) {
  auto file = pass_records_path(vault);
  if (!file) return std::nullopt;
  std::lock_guard guard(pass_records_lock());
  const KeptReviews kept = read_kept(*file);
  const std::string v = vault_key(vault), p = path_key(path);
  for (const KeptReview& r : kept.reviews) {
    if (r.vault == v && r.path == p)
      return decisions::review::PassRecord{r.review, r.reviewed_at, r.reviewed_words, r.content};
  }
  return std::nullopt;
}

}  // namespace qm::services
