// The review screens' media: a process-wide table from a token to a vault
// file and its media type, filled when a review draft names its films and
// sound clips, and the answerer of the private scheme `reviewmedia`, which
// serves only files so registered, whole or by byte range.
//
//   auto token = register_review_media(vault / "Notes/film.mp4", "video/mp4");   // "1-film.mp4"
//   // the page loads core.convertFileSrc(*token, "reviewmedia")
//   MediaAnswer answer = serve_review_media({*token, "bytes=0-1023"});          // 206
//
// Files are registered and served only where they lie, links resolved,
// inside the vault's folders (the vault, its registry, notes and media
// folders, the media folders the person chose).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/services/vault/vault_fence.h"
#include "desktop-app/screen_kit/guarded_state.h"
#include "desktop-app/shell/shell.h"

namespace qm::desktop {

// The vault's folders, links resolved: the open vault and, when the
// configuration is this vault's, the folders it names. Files the page names
// are read only inside them.
services::VaultFence vault_roots_fence();
// The file with its links resolved, when it is a regular file the vault's
// folders admit.
std::optional<std::filesystem::path> file_inside_vault_roots(const std::filesystem::path& file);

struct ReviewMediaEntry {
  std::string path;        // canonical
  std::string media_type;  // such as "video/mp4" or "audio/mpeg"
};

using ReviewMediaTable = std::map<std::string, ReviewMediaEntry, std::less<>>;

// The table holds at most this many entries before one more is added; a
// fuller table is emptied first.
inline constexpr std::size_t kReviewMediaLimit = 512;

// The table's lock; a damaged lock is ignored (the table is used as it is).
GuardedState<ReviewMediaTable>& review_media_table();
inline GuardedState<ReviewMediaTable>::Held lock_review_media() { return review_media_table().lock(); }

// Adds `token` -> entry, first emptying a table that holds more than
// kReviewMediaLimit entries.
void add_review_media(std::string token, ReviewMediaEntry entry);

// The token of a file: 128 random bits in hexadecimal, "-", and the file's
// name with every character but ASCII letters, digits, "-" and "." as "_";
// empty when no random bits could be had.
std::string next_review_media_token(const std::filesystem::path& file);

// Registers a regular file inside the vault's folders under a fresh token;
// none when it is missing, not a regular file or outside.
std::optional<std::string> register_review_media(const std::filesystem::path& file, std::string_view media_type);

// The file a token stands for, checked again: none for a token the table
// does not hold, or a file that no longer lies inside the vault's folders at
// the canonical path it was registered with. The window shell streams it.
std::optional<MediaFile> review_media_file(std::string_view token);

// The scheme's answer: 404 for a token the table does not hold or a file
// that no longer lies inside the vault or cannot be read; else the file with
// its media type and Cache-Control "no-store", whole (200) or, for a
// "bytes=a-b", "bytes=a-" or "bytes=-n" range, that range (206, with its
// Content-Range); a range outside the file is 416 with "bytes */<size>". A
// Range header of any other form is ignored. One ranged answer carries at
// most kMediaPartBytes.
MediaAnswer serve_review_media(const MediaLoad& load);

}  // namespace qm::desktop
