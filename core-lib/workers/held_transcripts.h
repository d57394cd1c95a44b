// Transcripts whose note could not be written (a full disk, most often),
// kept until it can be: in memory, and in a small file per note in the
// per-user cache folder, so that a daemon started again after a crash still
// has them. The transcription scanner offers each held note again on every
// pass; the processor then writes the held outcome instead of transcribing
// the recording again, and lets go of it once the note holds it.
//
//   held_transcripts().hold({note, is_video, fm, transcript, true});
//   if (auto held = held_transcripts().find(note)) ... write, then release(note)
//
// Rules: thread-safe; blocking (the cache files). A cache file that cannot
// be written is warned about and the transcript stays in memory.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/models/asset_frontmatter.h"

namespace qm::workers {

struct HeldTranscript {
  std::filesystem::path note;  // as the job named it
  bool is_video = false;
  models::AssetFrontmatter frontmatter;  // the outcome, ready to write
  std::string transcript;                // the body's text
  bool answered = false;                 // the engine answered (not the words of a failed run)
};

class HeldTranscripts {
 public:
  // Files in `folder`; an empty one names the per-user cache's
  // "held-transcripts" as it is at each use.
  explicit HeldTranscripts(std::filesystem::path folder) : folder_(std::move(folder)) {}

  void hold(HeldTranscript held);
  // The held outcome of `note`: from memory, else from its cache file.
  std::optional<HeldTranscript> find(const std::filesystem::path& note);
  // Forgets the held outcome of `note`; true when there was one.
  bool release(const std::filesystem::path& note);
  // Every held note, those of the cache folder included.
  std::vector<std::filesystem::path> notes();

  // The cache file of `note` in `folder`.
  static std::filesystem::path file_for(const std::filesystem::path& folder, const std::filesystem::path& note);

 private:
  std::optional<HeldTranscript> read_file(const std::filesystem::path& file) const;
  std::filesystem::path folder() const;

  std::filesystem::path folder_;
  std::mutex lock_;
  std::map<std::string, HeldTranscript> held_;
};

// The process's store, in the per-user cache folder.
HeldTranscripts& held_transcripts();

}  // namespace qm::workers
