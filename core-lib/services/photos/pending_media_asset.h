// The pending asset note of one photo, video or audio file that the media
// watcher found: status words "pending" (and "not_applicable" for the side
// that does not apply), where the file is, its kind, when it was captured
// (EXIF for photos, the media's own creation time, else the file's birth
// time), the photo's facts, and a short placeholder body. The note lies under
// <registry>/<identity folder>/media/YYYY/MM/DD/<stem>.md by the UTC day.
//
//   auto made = create_pending_media_asset({.media_file = f, .media_kind = "image",
//                                           .registry_dir = reg, .identity_folder = "alice/local/box"});
//
// Notes are created, never replaced: a note already made for the same file
// is answered with `created` false; a note of another file at the path (two
// files with one stem on one day) sends this file to "<stem>-2.md", "-3"...
// The write is a create-only rename, so two writers racing for one path leave
// one note. Blocking (it may run the media converter): run it on the blocking
// pool. It neither indexes nor announces the note.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/asset_frontmatter.h"
#include "platform/error.h"

namespace qm::services {

struct PendingMediaInputs {
  std::filesystem::path media_file;
  std::string media_kind;  // "audio", "image" or "video"
  std::filesystem::path registry_dir;
  std::string identity_folder;
  std::optional<std::string> identity_id;
};

struct PendingMediaNote {
  std::filesystem::path path;
  bool created = false;
};

// "audio", "image" or "video" for an extension (without its dot, any case).
std::optional<std::string_view> media_kind_for_extension(std::string_view extension);

// The file's birth time (else its modification time) as RFC 3339 in UTC with
// "+00:00"; none when the file cannot be inspected.
std::optional<std::string> file_created_at_text(const std::filesystem::path& path);

// The front matter and body of a new note for the file, captured at `captured_at`.
models::AssetFrontmatter pending_media_frontmatter(const PendingMediaInputs& in, std::string_view captured_at);
std::string_view pending_media_body(std::string_view media_kind);

// Fails with "Could not determine timestamp for media file: {}" when no
// capture date is found, or with the write's failure (nothing is left behind).
Result<PendingMediaNote> create_pending_media_asset(const PendingMediaInputs& in);

// A file the daemon itself is placing in the Media folder and gives its own
// note (an imported or recorded memo). Between the copy and the note's index
// row the media watcher would take it for a new file of its own and make a
// second note; while the claim lives it leaves the file alone. Held from
// before the copy until the index row is written; released on destruction.
class MediaFileClaim {
 public:
  explicit MediaFileClaim(std::filesystem::path file);
  ~MediaFileClaim();
  MediaFileClaim(const MediaFileClaim&) = delete;
  MediaFileClaim& operator=(const MediaFileClaim&) = delete;

 private:
  std::string key_;
};

// Whether a claim on the file lives in this process.
bool media_file_claimed(const std::filesystem::path& file);

}  // namespace qm::services
