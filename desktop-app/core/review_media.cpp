#include "desktop-app/core/review_media.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <variant>
#include <vector>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/vault/vault_fence.h"
#include "desktop-app/core/daemon_calls.h"
#include "platform/file_range.h"

namespace qm::desktop {

namespace fs = std::filesystem;

namespace {

// The vault's folders, links resolved: the open vault and, when the
// configuration is this vault's, the folders it names.
services::VaultFence review_media_fence() {
  const fs::path vault = vault_root_dir();
  std::vector<fs::path> folders{vault};
  if (auto config = config::load_config(); config && !config->quillmoor_path.empty()) {
    std::error_code ec;
    if (fs::equivalent(config->quillmoor_path, vault, ec) && !ec) {
      const services::VaultFence configured = services::VaultFence::from_config(*config);
      folders.insert(folders.end(), configured.folders().begin(), configured.folders().end());
    }
  }
  return services::VaultFence(folders);
}

// The admitted file with its links resolved, when it is a regular file.
std::optional<fs::path> media_file_inside(const fs::path& file) {
  auto admitted = review_media_fence().admit(file, services::FenceAct::read);
  if (!admitted) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(*admitted, ec)) return std::nullopt;
  return *admitted;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct ByteSpan {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};
struct Unsatisfiable {};
struct NoRange {};

// "bytes=a-b", "bytes=a-" or "bytes=-n" over a file of `size` bytes; any
// other form (several ranges, a reversed one, another unit) is no range.
std::variant<NoRange, Unsatisfiable, ByteSpan> read_range(std::string_view header, std::uint64_t size) {
  if (!header.starts_with("bytes=")) return NoRange{};
  const std::string_view spec = header.substr(6);
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return NoRange{};
  const std::string_view from = spec.substr(0, dash), to = spec.substr(dash + 1);
  if (from.empty()) {
    const auto count = decimal(to);
    if (!count) return NoRange{};
    if (*count == 0 || size == 0) return Unsatisfiable{};
    return ByteSpan{size - std::min(*count, size), size - 1};
  }
  const auto first = decimal(from);
  if (!first) return NoRange{};
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!to.empty()) {
    const auto given = decimal(to);
    if (!given || *given < *first) return NoRange{};
    last = std::min(*given, last);
  }
  if (*first >= size) return Unsatisfiable{};
  return ByteSpan{*first, last};
}

MediaAnswer not_found() {
  MediaAnswer answer;
  answer.status = 404;
  answer.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}};
  answer.body = "Not Found";
  return answer;
}

}  // namespace

GuardedState<ReviewMediaTable>& review_media_table() {
  static auto* table = new GuardedState<ReviewMediaTable>();
  return *table;
}

void add_review_media(std::string token, ReviewMediaEntry entry) {
  auto held = lock_review_media();
  if (held->size() > kReviewMediaLimit) held->clear();
  held->insert_or_assign(std::move(token), std::move(entry));
}

std::string next_review_media_token(const fs::path& file) {
  static std::atomic<std::uint64_t> counter{0};
  std::string name = file.filename().string();
  for (char& c : name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!kept) c = '_';
  }
  return std::to_string(counter.fetch_add(1) + 1) + "-" + name;
}

std::optional<std::string> register_review_media(const fs::path& file, std::string_view media_type) {
  auto inside = media_file_inside(file);
  if (!inside) return std::nullopt;
  std::string token = next_review_media_token(*inside);
  add_review_media(token, {inside->string(), std::string(media_type)});
  return token;
}

MediaAnswer serve_review_media(const MediaLoad& load) {
  std::optional<ReviewMediaEntry> entry;
  {
    auto held = lock_review_media();
    if (auto it = held->find(load.token); it != held->end()) entry = it->second;
  }
  if (!entry) return not_found();
  // Where it lies now: a link put in its place, or in a folder on its way,
  // since it was registered must not lead the read out of the vault.
  auto inside = media_file_inside(entry->path);
  if (!inside || inside->string() != entry->path) return not_found();

  auto head = platform::read_file_range(*inside, 0, 0);
  if (!head) return not_found();
  const std::uint64_t size = head->file_size;
  MediaAnswer answer;
  answer.headers = {{"Content-Type", entry->media_type}, {"Cache-Control", "no-store"}, {"Accept-Ranges", "bytes"}};
  const auto range = load.range ? read_range(*load.range, size) : std::variant<NoRange, Unsatisfiable, ByteSpan>(NoRange{});
  if (std::holds_alternative<Unsatisfiable>(range)) {
    answer.status = 416;
    answer.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return answer;
  }
  if (const auto* span = std::get_if<ByteSpan>(&range)) {
    const std::uint64_t length = std::min(span->last - span->first + 1, kReviewMediaPart);
    auto part = platform::read_file_range(*inside, span->first, length);
    if (!part || part->bytes.empty()) return not_found();
    const std::uint64_t last = span->first + part->bytes.size() - 1;
    answer.status = 206;
    answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(span->first) + "-" + std::to_string(last) +
                                                     "/" + std::to_string(part->file_size));
    answer.body = std::move(part->bytes);
    return answer;
  }
  auto whole = platform::read_file_range(*inside, 0, size);
  if (!whole) return not_found();
  answer.status = 200;
  answer.body = std::move(whole->bytes);
  return answer;
}

}  // namespace qm::desktop
