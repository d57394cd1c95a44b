// Small operations the daemon's transcription paths share around the speech
// engine: where a voice asset's audio lies, and keeping the registry index in
// step after a note was rewritten. None keeps state.
//
//   auto audio = resolve_audio_source_path(note, *fm.source_file, fm);
//   if (!audio) ...                 // "Voice memos only available on macOS"
//   refresh_index_entry(note, index_or_null);
#pragma once

#include <filesystem>
#include <string_view>

#include "core/models/asset_frontmatter.h"
#include "platform/error.h"

namespace qm::index {
class RegistryIndex;
}

namespace qm::services {

inline constexpr std::string_view kVoiceMemosOnlyOnMacos = "Voice memos only available on macOS";
inline constexpr std::string_view kCannotDetermineSource = "Cannot determine source file path";

// The audio file of a note with a `source_file`, by its `voice_source`:
// app-recorded, media-folder and command-line imports as written; no source
// named: relative to the note's folder (an absolute one as written); Apple
// Voice Memos and the retired documents folder cannot be located here.
// Existence is the caller's test.
Result<std::filesystem::path> resolve_audio_source_path(const std::filesystem::path& note,
                                                        std::string_view source_file,
                                                        const models::AssetFrontmatter& frontmatter);

// Rewrites the note's index row from the file; with no index nothing. A
// failure is logged and swallowed.
void refresh_index_entry(const std::filesystem::path& note, index::RegistryIndex* index);

}  // namespace qm::services
