// When a voice recording was captured, and the title the person gave it in
// Apple's Voice Memos app: the app's own database when it is there (opened
// read-only), then the media container's creation time, then the time in a
// Voice Memos file name, then the file's birth time.
//
//   auto at = voice_memo_captured_at(name, path, models::VoiceSource::apple_voice_memos);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/models/asset_frontmatter.h"
#include "platform/error.h"

namespace qm::services {

struct VoiceMemoDbInfo {
  std::optional<std::string> captured_at;
  std::optional<std::string> title;
};

// The Voice Memos database below `home`.
std::filesystem::path voice_memos_db_path(const std::filesystem::path& home);

// The row of `file_name` in the database below `home` (the person's home
// folder when none); nothing without a database, a row, or on a failure.
std::optional<VoiceMemoDbInfo> voice_memos_db_lookup(std::string_view file_name,
                                                     const std::optional<std::filesystem::path>& home = std::nullopt);
std::optional<std::string> voice_memo_title_from_db(std::string_view file_name);

// Nothing for an empty title or the app's default "Recording <digits>";
// otherwise the title trimmed.
std::optional<std::string> voice_memo_title(std::string_view stored);

// "20240131 142501-name" gives ("2024-01-31T14:25:01Z", "name").
std::optional<std::pair<std::string, std::string>> voice_memo_file_name_time(std::string_view stem);

// The file's creation time in RFC 3339 at "+00:00"; nothing when unknown.
std::optional<std::string> file_birth_time(const std::filesystem::path& path);

// The first source that answers, or "Could not determine captured_at for
// voice memo: <name> (every fallback failed)".
Result<std::string> voice_memo_captured_at(std::string_view file_name, const std::filesystem::path& file_path,
                                           models::VoiceSource source);

}  // namespace qm::services
