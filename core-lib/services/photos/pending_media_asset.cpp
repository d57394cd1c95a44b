#include "core-lib/services/photos/pending_media_asset.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "core-lib/services/photos/photo_facts.h"
#include "base/asset_note_names.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/media_converter.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/files.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPendingMediaAssetLog = "quillmoor::services::markdown_service";
// More same-named files on one day than this is not a person's library.
constexpr int kMaxSameStem = 1000;

// The note at `path` was made for `media_file`.
bool note_is_for(const fs::path& note, const std::string& media_file) {
  auto text = base::read_bounded(note, base::FileKind::note);
  if (!text) return false;
  auto fm = models::parse_asset_frontmatter(*text);
  return fm && fm->source_file == media_file;
}

struct Claims {
  std::mutex mutex;
  std::multiset<std::string> files;
};
Claims& claims() {
  static Claims c;
  return c;
}
std::string claim_key(const fs::path& file) { return file.lexically_normal().string(); }

fs::path with_suffix(const fs::path& note, int n) {
  if (n == 1) return note;
  return note.parent_path() / fmt::format("{}-{}.md", note.stem().string(), n);
}

}  // namespace

MediaFileClaim::MediaFileClaim(fs::path file) : key_(claim_key(file)) {
  std::lock_guard lock(claims().mutex);
  claims().files.insert(key_);
}

MediaFileClaim::~MediaFileClaim() {
  std::lock_guard lock(claims().mutex);
  if (auto it = claims().files.find(key_); it != claims().files.end()) claims().files.erase(it);
}

bool media_file_claimed(const fs::path& file) {
  const std::string key = claim_key(file);
  std::lock_guard lock(claims().mutex);
  return claims().files.contains(key);
}

std::optional<std::string_view> media_kind_for_extension(std::string_view extension) {
  if (extension.size() < 3 || extension.size() > 4) return std::nullopt;
  const std::string ext = base::ascii_lower(extension);
  for (std::string_view e : {"m4a", "qta", "wav", "mp3", "ogg", "webm"})
    if (ext == e) return "audio";
  for (std::string_view e : {"jpg", "jpeg", "png", "gif", "bmp", "heic", "webp", "tiff"})
    if (ext == e) return "image";
  for (std::string_view e : {"mp4", "mov", "avi", "mkv"})
    if (ext == e) return "video";
  return std::nullopt;
}

std::optional<std::string> file_created_at_text(const fs::path& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return std::nullopt;
  const auto& ts = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
  return base::format_rfc3339(base::UtcTime{ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec)}, "+00:00");
}

models::AssetFrontmatter pending_media_frontmatter(const PendingMediaInputs& in, std::string_view captured_at) {
  using namespace models;
  AssetFrontmatter fm;
  fm.status = AssetStatus::pending;
  const bool audio = in.media_kind == "audio";
  const bool image = in.media_kind == "image";
  fm.visual_status = audio ? VisualStatus::not_applicable : VisualStatus::pending;
  fm.audio_status = image ? AudioStatus::not_applicable : AudioStatus::pending;
  fm.source_file = base::lossy_utf8(in.media_file.string());
  fm.media_type = image ? "photo" : in.media_kind;
  fm.md_created_at = base::now_utc_text();
  fm.captured_at = std::string(captured_at);
  if (!image) fm.voice_source = VoiceSource::media_folder;
  fm.identity = in.identity_id;
  fm.registry_source = "cloud";
  fm.registry_provider = "icloud";
  return fm;
}

std::string_view pending_media_body(std::string_view media_kind) {
  if (media_kind == "audio") return "# Voice Memo\n\n*Pending transcription...*";
  if (media_kind == "video") return "# Video\n\n*Pending processing...*";
  return "# Photo\n\n*Pending processing...*";
}

Result<PendingMediaNote> create_pending_media_asset(const PendingMediaInputs& in) {
  const std::string stem = in.media_file.stem().string();
  std::optional<std::string> captured;
  if (in.media_kind == "image") captured = photos::read_exif_capture_date(in.media_file);
  if (!captured) captured = base::video_creation_time(in.media_file);
  if (!captured) captured = file_created_at_text(in.media_file);
  if (!captured) return fail(fmt::format("Could not determine timestamp for media file: {}", in.media_file.string()));

  const fs::path first = base::identity_media_asset_path(in.registry_dir, in.identity_folder, *captured, stem);
  models::AssetFrontmatter fm = pending_media_frontmatter(in, *captured);
  if (in.media_kind == "image" && !photos::is_online_only_placeholder(in.media_file))
    photos::apply_photo_facts(fm, photos::collect_photo_facts(in.media_file));
  auto text = models::compose_asset_markdown(fm, pending_media_body(in.media_kind));
  if (!text) return fail(std::move(text.error()));

  for (int n = 1; n <= kMaxSameStem; ++n) {
    const fs::path note = with_suffix(first, n);
    std::error_code ec;
    if (fs::exists(note, ec) || ec) {
      // A note already made for this file (an earlier run) settles it.
      if (note_is_for(note, *fm.source_file)) return PendingMediaNote{note, false};
      continue;
    }
    auto made = base::create_file_atomically(note, *text);
    if (!made) return fail(std::move(made.error()));
    if (!*made) {
      if (note_is_for(note, *fm.source_file)) return PendingMediaNote{note, false};
      continue;
    }
    log::info(kPendingMediaAssetLog, "Created pending media asset: {} (kind: {})", note.string(), in.media_kind);
    return PendingMediaNote{note, true};
  }
  return fail(fmt::format("Too many notes named {} on one day", first.filename().string()));
}

}  // namespace qm::services
