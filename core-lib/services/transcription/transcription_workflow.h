// Small operations the daemon's transcription paths share around the speech
// engine: where a voice asset's audio lies, and keeping the registry index in
// step after a note was rewritten. None keeps state.
//
//   auto audio = resolve_audio_source_path(note, *fm.source_file, fm);
//   if (!audio) ...                 // "Voice memos only available on macOS"
//   refresh_index_entry(note, index_or_null);
//   auto found = locate_library_file("/home/ada/memo.m4a", index_or_null);
//   if (found && found->kind == LibraryMatch::Kind::indexed) ... found->path is its note ...
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/vault/vault_fence.h"
#include "core/models/asset_frontmatter.h"
#include "core/models/config_record.h"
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
Result<std::filesystem::path> resolve_audio_source_path(const std::filesystem::path& note, std::string_view source_file,
                                                        const models::AssetFrontmatter& frontmatter);

// The fence a note's recording or picture is read through before any engine
// hears or sees it: the vault's (VaultFence::for_registry), the media folders
// the media watcher walks (the chosen ones, else this computer's defaults)
// and the synced recordings folder. A note names its file in plain text, so
// whoever can write a note could otherwise have any file of the person's
// read, transcribed and its words written back into the vault.
VaultFence note_source_fence(const std::filesystem::path& registry, const models::AppConfig* config);

// Rewrites the note's index row from the file; with no index nothing. A
// failure is logged and swallowed.
void refresh_index_entry(const std::filesystem::path& note, index::RegistryIndex* index);

// Whether a file is in the library: not at all; indexed, with the note that
// holds it; or unindexed, lying in the Media folder with no note naming it
// yet (the path is then the file's own).
struct LibraryMatch {
  enum class Kind { not_in_library, indexed, unindexed };
  Kind kind = Kind::not_in_library;
  std::string path;
  friend bool operator==(const LibraryMatch&, const LibraryMatch&) = default;
};

// In the Media folder (links resolved): the note whose `source_file` is the
// file, else unindexed. Elsewhere: the newest asset with the same content
// hash, else not in the library. A failed lookup counts as finding nothing.
LibraryMatch match_library_file(const std::filesystem::path& file, std::string_view hash,
                                const std::filesystem::path& media, index::RegistryIndex* index);

// match_library_file for a file on disk: resolved, hashed, against the
// configured vault's Media folder. Failures: "{path} does not exist",
// "Failed to load config", "Failed to read {resolved path}" (causes kept).
Result<LibraryMatch> locate_library_file(const std::filesystem::path& path, index::RegistryIndex* index);

// The speech recognition helper of the Apple Speech road: the file
// "speech_transcribe" in the folder of the running executable (of
// `exe_folder`), when its metadata can be read; none otherwise.
std::optional<std::filesystem::path> speech_transcribe_helper_path();
std::optional<std::filesystem::path> speech_transcribe_helper_path_in(const std::filesystem::path& exe_folder);

// What the helper prints: the transcript, whether the recogniser could
// handle the file and its language, the timed pieces, and why not.
struct SpeechHelperSegment {
  double start_seconds = 0;
  double end_seconds = 0;
  std::string text;
};
struct SpeechHelperResult {
  std::string text;
  bool supported = false;
  std::vector<SpeechHelperSegment> segments;
  std::optional<std::string> error;
};
// Reads the helper's output: every key but `error` required, a key given
// twice refused, other keys ignored.
Result<SpeechHelperResult> read_speech_helper_result(std::string_view text);

}  // namespace qm::services
