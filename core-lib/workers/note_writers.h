// The writers of asset notes used while a recording is transcribed: the
// whole note from its template once the transcript is in, the front matter
// alone (the body kept byte for byte), and the text of the note's lock.
//
//   auto fm = models::parse_asset_frontmatter(text);
//   fm->lock = lock_holder_text();
//   if (auto done = rewrite_asset_frontmatter(note, *fm); !done) ...
//   write_voice_memo_transcript_note(note, *fm, transcript);
//
// Rules: every writer renders the whole record with asset_frontmatter_to_yaml
// and replaces the file atomically through a temporary file of its own beside
// the note (derived from the note's whole name), so a reader sees the old
// note or the new one and a sibling file is never touched. All are blocking;
// async callers run them on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/asset_frontmatter.h"
#include "platform/error.h"

namespace qm::workers {

inline constexpr std::uint16_t kDefaultPhotoPort = 21435;

// "<host>:<pid>:<unix seconds>"; the host "unknown" when it cannot be read.
std::string lock_holder_text();

// Marks `note` as worked on by a job of this process for its lifetime.
class RunningNoteJob {
 public:
  explicit RunningNoteJob(std::filesystem::path note);
  ~RunningNoteJob();
  RunningNoteJob(const RunningNoteJob&) = delete;
  RunningNoteJob& operator=(const RunningNoteJob&) = delete;

 private:
  std::filesystem::path note_;
};

// True when `lock` was written by this process (its host and process id)
// and no job of this process works on `note` any more: a claim left behind
// by a job that ended without releasing it, which counts for nobody.
bool lock_is_left_by_this_process(std::string_view lock, const std::filesystem::path& note);

// Replaces the note's front matter, keeping everything after its closing
// "---". A note without a front-matter frame fails with "Invalid markdown
// format for <path>".
Result<void> rewrite_asset_frontmatter(const std::filesystem::path& note, const models::AssetFrontmatter& frontmatter);

// Removes the temporary files a writer of `note` left behind when its
// process ended mid-write (".<note name>.<pid>.<n>.tmp" of a process that is
// gone). Returns how many were removed.
std::size_t remove_stale_note_temps(const std::filesystem::path& note);

// The bodies of a transcribed note.
std::string voice_memo_body(std::string_view transcript);
// The photo link points at this daemon's photo server on `port`.
std::string video_body(const models::AssetFrontmatter& frontmatter, std::string_view transcript,
                       std::optional<std::uint16_t> port);

Result<void> write_voice_memo_transcript_note(const std::filesystem::path& note,
                                              const models::AssetFrontmatter& frontmatter, std::string_view transcript);
Result<void> write_video_transcript_note(const std::filesystem::path& note, const models::AssetFrontmatter& frontmatter,
                                         std::string_view transcript, std::optional<std::uint16_t> port);

}  // namespace qm::workers
