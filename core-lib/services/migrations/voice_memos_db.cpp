#include "core-lib/services/migrations/voice_memos_db.h"

#include "base/log.h"
#include "base/paths.h"

namespace qm::migrations {

std::optional<std::string> voice_memo_title_from_db(std::string_view) {
  const auto home = base::home_dir();
  log::debug("quillmoor::services::voice_memos", "Voice Memos database not found at {}",
             ((home ? *home : std::filesystem::path()) /
              "Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings/CloudRecordings.db")
                 .string());
  return std::nullopt;
}

}  // namespace qm::migrations
