#include "core-lib/services/transcription_workflow.h"

#include "core-lib/services/registry_index/writers.h"
#include "core-lib/utils/fs_error.h"
#include "core-lib/utils/log.h"

namespace qm::services {

namespace {
constexpr std::string_view kLogTarget = "quillmoor::services::transcription_workflow";
}

Result<std::filesystem::path> resolve_audio_source_path(const std::filesystem::path& note,
                                                        std::string_view source_file,
                                                        const models::AssetFrontmatter& frontmatter) {
  using models::VoiceSource;
  if (frontmatter.voice_source) {
    switch (*frontmatter.voice_source) {
      case VoiceSource::apple_voice_memos: return std::unexpected(Error(std::string(kVoiceMemosOnlyOnMacos)));
      case VoiceSource::app_recorded:
      case VoiceSource::media_folder:
      case VoiceSource::cli_imported: return std::filesystem::path(source_file);
      case VoiceSource::legacy_documents_folder:
        return std::unexpected(Error(fmt::format(
            "{} is a pre-v0.6.0 voice file (voice_source: documents_folder); its source folder no longer exists, so "
            "its audio cannot be located",
            utils::display_path(note))));
    }
  }
  if (note.empty() || note == note.root_path()) return std::unexpected(Error(std::string(kCannotDetermineSource)));
  return note.parent_path() / source_file;
}

void refresh_index_entry(const std::filesystem::path& note, index::RegistryIndex* index) {
  if (index == nullptr) return;
  if (auto done = index::upsert_registry_item(*index, note); !done)
    log::warn(kLogTarget, "transcription_workflow: index update failed for {}: {}", utils::display_path(note),
              done.error().display());
}

}  // namespace qm::services
