#include "desktop-app/review/review_media.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/vault/vault_fence.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/shell/byte_range.h"
#include "platform/file_range.h"
#include "platform/processes.h"

namespace qm::desktop {

namespace fs = std::filesystem;

std::optional<fs::path> file_inside_vault_roots(const fs::path& file) {
  auto admitted = vault_roots_fence().admit(file, services::FenceAct::read);
  if (!admitted) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(*admitted, ec)) return std::nullopt;
  return *admitted;
}

// The vault's folders, links resolved: the open vault and, when the
// configuration is this vault's, the folders it names.
services::VaultFence vault_roots_fence() {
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

namespace {

// Nothing at all: not even a text that would tell a token it guessed from
// one it did not.
MediaAnswer not_found() {
  MediaAnswer answer;
  answer.status = 404;
  return answer;
}

}  // namespace

// Process-wide because the shells serve it: the page's media requests reach
// the shell's own route (the private scheme, or the loopback shell's
// /reviewmedia), which has no command context. Never freed, so a request
// served while the process ends still finds it.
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
  // The token is the capability to read the file: 128 random bits, so that
  // no page can guess another's.
  auto random = platform::random_bytes(16);
  if (!random) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : *random) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0xF]);
  }
  std::string name = file.filename().string();
  for (char& c : name) {
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!kept) c = '_';
  }
  return token + "-" + name;
}

std::optional<std::string> register_review_media(const fs::path& file, std::string_view media_type) {
  auto inside = file_inside_vault_roots(file);
  if (!inside) return std::nullopt;
  std::string token = next_review_media_token(*inside);
  if (token.empty()) return std::nullopt;
  add_review_media(token, {inside->string(), std::string(media_type)});
  return token;
}

std::optional<MediaFile> review_media_file(std::string_view token) {
  std::optional<ReviewMediaEntry> entry;
  {
    auto held = lock_review_media();
    if (auto it = held->find(token); it != held->end()) entry = it->second;
  }
  if (!entry) return std::nullopt;
  // Where it lies now: a link put in its place, or in a folder on its way,
  // since it was registered must not lead the read out of the vault.
  auto inside = file_inside_vault_roots(entry->path);
  if (!inside || inside->string() != entry->path) return std::nullopt;
  return MediaFile{std::move(*inside), std::move(entry->media_type)};
}

MediaAnswer serve_review_media(const MediaLoad& load) {
  auto file = review_media_file(load.token);
  if (!file) return not_found();
  auto head = platform::read_file_range(file->path, 0, 0);
  if (!head) return not_found();
  const std::uint64_t size = head->file_size;
  MediaAnswer answer;
  answer.headers = {{"Content-Type", file->mime}, {"Cache-Control", "no-store"}, {"Accept-Ranges", "bytes"}};
  const ByteRange range = byte_range_of(load.range, size, kMediaPartBytes);
  if (range.status == 416) {
    answer.status = 416;
    answer.headers.emplace_back("Content-Range", range.content_range);
    return answer;
  }
  auto read = platform::read_file_range(file->path, range.first, range.length);
  if (!read) return not_found();
  if (range.status == 206) {
    // The file may have shrunk since its size was taken: the range says
    // what was read.
    if (read->bytes.empty()) return not_found();
    const std::uint64_t last = range.first + read->bytes.size() - 1;
    answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(last) +
                                                     "/" + std::to_string(read->file_size));
  }
  answer.status = static_cast<unsigned>(range.status);
  answer.body = std::move(read->bytes);
  return answer;
}

}  // namespace qm::desktop
