#include "core-lib/services/transcription/transcription_workflow.h"

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/photos/media_folders.h"
#include "core-lib/services/transcription/live_watcher.h"
#include "core-lib/services/transcription/pending_voice_asset.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/writers.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/content_hash.h"
#include "core/models/timeline_records.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "codec/codec.h"
#include "platform/processes.h"

template <>
inline constexpr auto qm::codec::describe<qm::services::SpeechHelperSegment> =
    qm::codec::record<qm::services::SpeechHelperSegment>(
        "Segment", field(&qm::services::SpeechHelperSegment::start_seconds, "startSeconds"),
        field(&qm::services::SpeechHelperSegment::end_seconds, "endSeconds"),
        field(&qm::services::SpeechHelperSegment::text, "text"));

template <>
inline constexpr auto qm::codec::describe<qm::services::SpeechHelperResult> =
    qm::codec::record<qm::services::SpeechHelperResult>("HelperResult",
                                                        field(&qm::services::SpeechHelperResult::text, "text"),
                                                        field(&qm::services::SpeechHelperResult::supported,
                                                              "supported"),
                                                        field(&qm::services::SpeechHelperResult::segments, "segments"),
                                                        field(&qm::services::SpeechHelperResult::error, "error"));

namespace qm::services {

namespace {
constexpr std::string_view kTranscriptionWorkflowLog = "quillmoor::services::transcription_workflow";
}

Result<std::filesystem::path> resolve_audio_source_path(const std::filesystem::path& note, std::string_view source_file,
                                                        const models::AssetFrontmatter& frontmatter) {
  using models::VoiceSource;
  if (frontmatter.voice_source) {
    switch (*frontmatter.voice_source) {
      case VoiceSource::apple_voice_memos: {
        // Here the recordings folder exists only as the setting that names a
        // synced folder; the note names a file directly inside it.
        const std::optional<std::string> folder = configured_recordings_dir();
        const std::filesystem::path name(source_file);
        if (!folder || source_file.empty() || name != name.filename() || name == "." || name == "..")
          return std::unexpected(Error(std::string(kVoiceMemosOnlyOnMacos)));
        return std::filesystem::path(*folder) / name;
      }
      case VoiceSource::app_recorded:
      case VoiceSource::media_folder:
      case VoiceSource::cli_imported:
        return std::filesystem::path(source_file);
      case VoiceSource::legacy_documents_folder:
        return std::unexpected(Error(fmt::format(
            "{} is a pre-v0.6.0 voice file (voice_source: documents_folder); its source folder no longer exists, so "
            "its audio cannot be located",
            base::display_path(note))));
    }
  }
  if (note.empty() || note == note.root_path()) return std::unexpected(Error(std::string(kCannotDetermineSource)));
  return note.parent_path() / source_file;
}

VaultFence note_source_fence(const std::filesystem::path& registry, const models::AppConfig* config) {
  std::vector<std::filesystem::path> folders = VaultFence::for_registry(registry, config).folders();
  if (config != nullptr) {
    for (std::filesystem::path& folder : photos::effective_media_folders(*config)) folders.push_back(std::move(folder));
  }
  if (std::optional<std::string> recordings = configured_recordings_dir()) folders.emplace_back(*recordings);
  return VaultFence(folders);
}

void refresh_index_entry(const std::filesystem::path& note, index::RegistryIndex* index) {
  if (index == nullptr) return;
  if (auto done = index::upsert_registry_item(*index, note); !done)
    log::warn(kTranscriptionWorkflowLog, "transcription_workflow: index update failed for {}: {}",
              base::display_path(note), done.error().display());
}

LibraryMatch match_library_file(const std::filesystem::path& file, std::string_view hash,
                                const std::filesystem::path& media, index::RegistryIndex* index) {
  using Kind = LibraryMatch::Kind;
  std::error_code ec;
  const std::filesystem::path media_dir = std::filesystem::canonical(media, ec);
  const std::string shown = base::display_path(file);
  if (!ec && base::path_lies_under(file, media_dir)) {
    if (index != nullptr) {
      auto notes = index::items_by_source_file(*index, shown);
      if (notes && !notes->empty()) return {Kind::indexed, notes->front()};
    }
    return {Kind::unindexed, shown};
  }
  if (index != nullptr) {
    if (auto items = index::find_by_hash(*index, hash)) {
      for (const auto& item : *items)
        if (item.file_path) return {Kind::indexed, *item.file_path};
    }
  }
  return {};
}

Result<LibraryMatch> locate_library_file(const std::filesystem::path& path, index::RegistryIndex* index) {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::canonical(path, ec);
  if (ec) return fail(Error::from_errno(ec.value()).context(base::display_path(path) + " does not exist"));
  auto config = config::load_config();
  if (!config) return fail(std::move(config.error()).context(std::string(kFailedToLoadConfig)));
  auto hash = base::file_xxhash(file);
  if (!hash) return fail(std::move(hash.error()).context("Failed to read " + base::display_path(file)));
  return match_library_file(file, *hash, std::filesystem::path(config->quillmoor_path) / "Media", index);
}

std::optional<std::filesystem::path> speech_transcribe_helper_path_in(const std::filesystem::path& exe_folder) {
  const std::filesystem::path helper = exe_folder / "speech_transcribe";
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::status(helper, ec))) return std::nullopt;
  return helper;
}

std::optional<std::filesystem::path> speech_transcribe_helper_path() {
  auto exe = platform::current_executable();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return speech_transcribe_helper_path_in(exe->parent_path());
}

Result<SpeechHelperResult> read_speech_helper_result(std::string_view text) {
  return codec::read_from_text<SpeechHelperResult>(text);
}

}  // namespace qm::services
