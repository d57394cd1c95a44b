#include "desktop-app/inbox/page_drafts.h"

#include <system_error>

#include "base/atomic_write.h"
#include "codec/codec.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/windows/startup.h"
#include "desktop-app/windows/vault_windows.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace qm::desktop {

namespace fs = std::filesystem;

namespace {
// Far more than anyone types into a window's fields; a larger file is not
// ours to read.
constexpr std::uint64_t kMaxDraftsBytes = 4 * 1024 * 1024;
}  // namespace

std::optional<fs::path> page_drafts_path() {
  auto local = app_local_dir();
  if (!local) return std::nullopt;
  return *local / "drafts" / (vault_window_key(vault_root_dir().string()) + ".json");
}

PageDrafts read_page_drafts(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return {};
  auto text = platform::read_regular_file(path, kMaxDraftsBytes);
  if (!text) {
    append_app_log("drafts", "drafts not read: " + text.error().message());
    return {};
  }
  auto drafts = codec::read_from_text<PageDrafts>(*text);
  if (!drafts) {
    append_app_log("drafts", "drafts file damaged, none offered: " + drafts.error().message());
    return {};
  }
  std::erase_if(drafts->answers, [](const CardDraft& d) { return d.slug.empty() || d.text.empty(); });
  return std::move(*drafts);
}

qm::Result<void> write_page_drafts(const fs::path& path, const PageDrafts& drafts) {
  std::error_code ec;
  if (drafts.answers.empty() && drafts.books.empty()) {
    fs::remove(path, ec);
    if (ec) return qm::fail("drafts not removed: " + ec.message());
    return {};
  }
  // The folder holds what the person typed: theirs alone.
  if (auto made = platform::make_private_folders(path.parent_path()); !made) return made;
  return base::write_file_atomically(path, codec::to_json_text(drafts));
}

}  // namespace qm::desktop
