#include "desktop-app/inbox/page_drafts.h"

#include <algorithm>
#include <system_error>

#include "base/atomic_write.h"
#include "codec/codec.h"
#include "codec/json_reader.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/windows/startup.h"
#include "desktop-app/windows/vault_windows.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/folders.h"

namespace qm::desktop {

namespace fs = std::filesystem;

namespace {
// Far more than anyone types into a window's fields; a larger file is not
// ours to read.
constexpr std::uint64_t kMaxDraftsBytes = kPageDraftsMaxBytes;
}  // namespace

std::optional<fs::path> page_drafts_path() {
  auto local = app_local_dir();
  if (!local) return std::nullopt;
  return *local / "drafts" / (vault_window_key(vault_root_dir().string()) + ".json");
}

namespace {

// A page's own key, as the page makes it: a short random name.
bool page_key_fits(std::string_view key) {
  return key.size() <= 64 && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
         });
}

std::string took_name(const PagePart& part) { return std::to_string(part.stamp) + ":" + part.page; }

void drop_empty(std::vector<CardDraft>& answers) {
  std::erase_if(answers, [](const CardDraft& d) { return d.slug.empty() || d.text.empty(); });
}

// The parts kept in `path`: none for a missing file; a failure for one that
// cannot be read as drafts (logged by the caller).
qm::Result<KeptDrafts> read_parts(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return KeptDrafts{};
  auto text = platform::read_regular_file(path, kMaxDraftsBytes);
  if (!text) return qm::fail("drafts not read: " + text.error().message());
  auto value = json::parse(*text);
  if (value && value->is_object() && value->find("pages") == nullptr) {
    // The older form: the window's one page, before pages had keys.
    auto one = codec::read_from_value<PageDrafts>(*value);
    if (!one) return qm::fail("drafts file damaged, none offered: " + one.error().message());
    return KeptDrafts{{PagePart{"", 0, std::move(one->answers), std::move(one->books), std::move(one->money),
                                std::move(one->first)}}};
  }
  auto kept = codec::read_from_text<KeptDrafts>(*text);
  if (!kept) return qm::fail("drafts file damaged, none offered: " + kept.error().message());
  return std::move(*kept);
}

}  // namespace

PageDrafts read_page_drafts(const fs::path& path) {
  auto kept = read_parts(path);
  if (!kept) {
    append_app_log("drafts", kept.error().message());
    return {};
  }
  std::vector<const PagePart*> parts;
  for (const PagePart& part : kept->pages) parts.push_back(&part);
  std::stable_sort(parts.begin(), parts.end(),
                   [](const PagePart* a, const PagePart* b) { return a->stamp > b->stamp; });
  PageDrafts out;
  std::vector<std::string> took;
  for (const PagePart* part : parts) {
    took.push_back(took_name(*part));
    if (out.books.empty()) out.books = part->books;
    if (out.money.empty()) out.money = part->money;
    if (out.first.empty()) out.first = part->first;
    for (const CardDraft& d : part->answers) {
      const bool had =
          std::any_of(out.answers.begin(), out.answers.end(), [&](const CardDraft& o) { return o.slug == d.slug; });
      if (!had) out.answers.push_back(d);
    }
  }
  drop_empty(out.answers);
  if (!took.empty()) out.took = std::move(took);
  return out;
}

qm::Result<void> write_page_drafts(const fs::path& path, const PageDrafts& drafts) {
  const std::string page = drafts.page.value_or("");
  if (!page_key_fits(page)) return qm::fail("drafts not kept: a page's key is a short name of letters and digits");
  // The folder holds what the person typed: theirs alone.
  if (auto made = platform::make_private_folders(path.parent_path()); !made) return made;
  // Pages write one at a time, each merging its part into what the others
  // wrote.
  auto lock = platform::FolderLock::acquire(path.parent_path());
  if (!lock) return qm::fail(lock.error());
  // A file larger than the reader takes holds other pages' words it cannot
  // see: written anew, they would be lost.
  if (std::error_code size_ec; fs::file_size(path, size_ec) > kMaxDraftsBytes && !size_ec)
    return qm::fail(std::string(kDraftsTooLarge));
  auto kept = read_parts(path);
  if (!kept) {
    // Damaged: nothing in it can be offered again, so it is written anew.
    append_app_log("drafts", kept.error().message());
    kept = KeptDrafts{};
  }
  const std::vector<std::string> took = drafts.took.value_or(std::vector<std::string>{});
  std::uint64_t stamp = 0;
  for (const PagePart& part : kept->pages) stamp = std::max(stamp, part.stamp);
  std::erase_if(kept->pages, [&](const PagePart& part) {
    return part.page == page || std::find(took.begin(), took.end(), took_name(part)) != took.end();
  });
  PagePart mine{page, stamp + 1, drafts.answers, drafts.books, drafts.money, drafts.first};
  drop_empty(mine.answers);
  if (!mine.answers.empty() || !mine.books.empty() || !mine.money.empty() || !mine.first.empty()) {
    kept->pages.push_back(std::move(mine));
  }
  std::error_code ec;
  if (kept->pages.empty()) {
    fs::remove(path, ec);
    if (ec) return qm::fail("drafts not removed: " + ec.message());
    return {};
  }
  // Kept only what can be read back: a page whose drafts would make the
  // file larger is refused, and told, rather than any page's part dropped.
  const std::string text = codec::to_json_text(*kept);
  if (text.size() > kMaxDraftsBytes) return qm::fail(std::string(kDraftsTooLarge));
  return base::write_file_atomically(path, text);
}

}  // namespace qm::desktop
