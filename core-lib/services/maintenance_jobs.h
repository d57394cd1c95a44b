// Blocking bodies of maintenance jobs that read the registry index: the two
// duplicate finders of the data migrations, the caption requeue of the
// index's stuck notes, and the small reads of the photo and month views.
// Each runs once on the blocking pool with its own connection; nothing is
// shared between jobs.
//
//   auto groups = find_voice_memo_duplicates(registry_index_db_path());
//   for (const auto& g : *groups) merge(g.hash, g.rows);  // two or more rows each
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "platform/error.h"

namespace qm::services {

// One voice memo of the index as the duplicate merge weighs it.
struct VoiceMemoRow {
  std::string file_path;
  std::optional<std::int64_t> captured_at;  // epoch seconds
  std::int64_t transcript_len = 0;          // characters; 0 without a transcription
  bool accepted = false;
  bool only_txt = false;
  bool audio_done = false;  // `audio_status` exactly "done"
  std::optional<std::int64_t> file_mtime;
  friend bool operator==(const VoiceMemoRow&, const VoiceMemoRow&) = default;
};

struct VoiceMemoDuplicates {
  std::string hash;
  std::vector<VoiceMemoRow> rows;  // two or more, in query order
};

struct CloudIdDuplicates {
  std::string cloud_identifier;
  std::vector<std::string> file_paths;  // two or more, in query order
};

// Voice memos that share a content hash (`source_file_xxhash`), grouped by
// hash. Opens the file read-write (a missing file is created) with a busy
// timeout of 10 seconds; ends at the first database failure, a value of the
// wrong storage class included.
Result<std::vector<VoiceMemoDuplicates>> find_voice_memo_duplicates(const std::filesystem::path& index_path);

// Photos that share a cloud identifier, grouped by identifier; opened as above.
Result<std::vector<CloudIdDuplicates>> find_cloud_id_duplicates(const std::filesystem::path& index_path);

// Puts every note the index lists with `visual_status` processing back into
// the caption queue (unless its lock still counts, or its own front matter no
// longer says processing, or its path lies outside `registry`); answers how
// many notes were rewritten. Fails only when the index cannot be opened (it must exist:
// it is opened read-only and never created) or the query cannot run; a note
// that cannot be read or rewritten is left as it was.
Result<std::size_t> requeue_stuck_captions(const std::filesystem::path& index_path,
                                           const std::filesystem::path& registry);

// The index opened read-only for a view, no busy timeout; a failure reads
// "open {path}: {database failure}". A missing file is not created.
Result<index::Connection> open_index_for_view(const std::filesystem::path& index_path);

// The whole file of a photo found in the index; a failure reads
// "could not read {path}: {error}".
Result<std::string> read_photo_original(const std::filesystem::path& photo_path);

}  // namespace qm::services
