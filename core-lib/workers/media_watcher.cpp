#include "core-lib/workers/media_watcher.h"

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/photos/pending_media_asset.h"
#include "core-lib/services/photos/media_folders.h"
#include "core-lib/services/photos/photo_facts.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/writers.h"
#include "core-lib/services/vault/vault_fence.h"
#include "base/log.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core-lib/workers/index_update.h"

namespace qm::workers {

namespace fs = std::filesystem;

namespace {

bool hidden_or_package(const fs::path& p) {
  const std::string name = p.filename().string();
  return name.starts_with(".") || is_library_package_name(name);
}

// Plain files under `root` at any depth; links are listed as nothing and not
// followed (the root itself is followed).
void walk_folder(const fs::path& root, std::vector<fs::path>& out) {
  if (hidden_or_package(root)) return;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      ec.clear();
      continue;
    }
    const fs::directory_entry& entry = *it;
    if (hidden_or_package(entry.path())) {
      std::error_code kind_ec;
      if (entry.is_directory(kind_ec) && !entry.is_symlink(kind_ec)) it.disable_recursion_pending();
      continue;
    }
    std::error_code kind_ec;
    if (entry.is_symlink(kind_ec)) continue;
    if (entry.is_regular_file(kind_ec)) out.push_back(entry.path());
  }
}

}  // namespace

runtime::Notify& media_rescan_signal() {
  static runtime::Notify signal;
  return signal;
}

bool is_library_package_name(std::string_view name) {
  const std::string lower = base::unicode_lower(name);
  for (std::string_view suffix :
       {".photoslibrary", ".musiclibrary", ".lrdata", ".lrlibrary", ".aplibrary", ".migratedphotolibrary"})
    if (std::string_view(lower).ends_with(suffix)) return true;
  return false;
}

std::vector<MediaCandidate> MediaScanner::candidates() const {
  std::vector<fs::path> files;
  {
    std::error_code ec;
    fs::directory_iterator it(in_.media_dir, ec);
    if (!ec) {
      for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        files.push_back(it->path());
      }
    }
  }
  const std::size_t media_dir_entries = files.size();
  std::vector<fs::path> folders;
  auto config = config::load_config();
  if (in_.folders) {
    folders = *in_.folders;
  } else if (config) {
    folders = photos::effective_media_folders(*config);
  }
  for (const fs::path& folder : folders) walk_folder(folder, files);
  // Where a link in the Media folder may lead: the vault and the walked
  // folders. A link elsewhere would have the daemon read, and describe in a
  // vault note, a file of the person's that the vault never held.
  std::vector<fs::path> inside = folders;
  inside.push_back(in_.media_dir);
  inside.push_back(in_.registry_dir);
  if (config) {
    const services::VaultFence configured = services::VaultFence::from_config(*config);
    inside.insert(inside.end(), configured.folders().begin(), configured.folders().end());
  }
  const services::VaultFence fence(inside);

  std::vector<MediaCandidate> out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path& p = files[i];
    const std::string name = p.filename().string();
    if (!base::is_valid_utf8(name) || name.starts_with(".")) continue;
    std::string ext = p.extension().string();
    if (ext.empty() || !base::is_valid_utf8(ext)) continue;
    auto kind = services::media_kind_for_extension(std::string_view(ext).substr(1));
    if (!kind) continue;
    std::string text = base::lossy_utf8(p.string());
    if (processed_.contains(text)) continue;
    // The daemon is still writing this file's own note; the next scan finds
    // it through its index row.
    if (services::media_file_claimed(p)) continue;
    // Walked entries are plain files already; the Media folder's entries are
    // looked at through links.
    if (i < media_dir_entries) {
      std::error_code ec;
      if (!fs::is_regular_file(p, ec)) continue;
      if (fs::is_symlink(p, ec) && fence.notes_inside({p}, kMediaWatcherTarget).empty()) continue;
    }
    if (*kind == "video" && photos::is_live_photo_video(p)) continue;
    out.push_back(MediaCandidate{std::move(text), p, std::string(*kind)});
  }
  return out;
}

ScanTally MediaScanner::scan(index::RegistryIndex* index, const runtime::EventEmitter* events,
                             runtime::Notify* transcription_wake,
                             const std::function<void(std::size_t, std::size_t)>& progress) {
  ScanTally tally;
  const std::vector<MediaCandidate> found = candidates();
  tally.candidates = found.size();
  if (found.empty()) {
    log::debug(kMediaWatcherTarget, "Media watcher: No new media files found");
    return tally;
  }
  log::info(kMediaWatcherTarget, "Media watcher: Found {} new media file(s) to process", found.size());
  std::size_t done = 0;
  for (const MediaCandidate& c : found) {
    if (progress) progress(done, found.size());
    ++done;
    bool live_row = false;
    if (index != nullptr) {
      auto rows = index::items_by_source_file(*index, c.path_text);
      for (const std::string& note : rows ? *rows : std::vector<std::string>{}) {
        std::error_code ec;
        (void)fs::status(note, ec);
        if (!ec && fs::exists(note, ec)) {
          live_row = true;
          continue;
        }
        log::info(kMediaWatcherTarget, "Media watcher: dropping an index row whose note is gone: {}", note);
        (void)index::delete_registry_item(*index, note);
      }
    }
    if (live_row) {
      processed_.insert(c.path_text);
      ++tally.skipped;
      continue;
    }
    auto made = services::create_pending_media_asset({.media_file = c.path,
                                                      .media_kind = c.media_kind,
                                                      .registry_dir = in_.registry_dir,
                                                      .identity_folder = in_.identity_folder,
                                                      .identity_id = in_.identity_id});
    if (!made) {
      log::error(kMediaWatcherTarget, "Failed to create pending media asset {}: {}", c.path_text,
                 made.error().display());
      ++tally.failed;
      continue;
    }
    processed_.insert(c.path_text);
    if (!made->created) {
      // A note made before a restart that never reached the index gets its row now.
      if (index != nullptr) update_index_and_notify_timeline(index, events, made->path);
      ++tally.skipped;
      continue;
    }
    update_index_and_notify_timeline(index, events, made->path);
    if ((c.media_kind == "audio" || c.media_kind == "video") && transcription_wake) transcription_wake->notify_one();
    if (events) {
      json::Value payload = json::Value::object();
      payload["filename"] = json::Value(c.path_text);
      payload["media_kind"] = json::Value(c.media_kind);
      payload["asset_path"] = json::Value(base::lossy_utf8(made->path.string()));
      events->emit("media-detected", std::move(payload));
    }
    ++tally.created;
  }
  if (progress) progress(done, found.size());
  if (tally.created >= 1 || tally.skipped >= 1)
    log::info(kMediaWatcherTarget, "Media watcher: created {} new, skipped {} existing, {} failed", tally.created,
              tally.skipped, tally.failed);
  return tally;
}

}  // namespace qm::workers
