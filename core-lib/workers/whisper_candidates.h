// Which asset notes wait for a transcription: voice memos and videos whose
// note says `audio_status: pending`, and notes left `processing` by a
// transcription that died (no lock, or a lock whose holder is gone). The
// registry index proposes them; without an index (or when its query fails)
// the current identity's voice, media and photo folders are walked. Every
// proposal is checked on disk. Nothing is written.
//
//   auto found = find_whisper_candidates(registry, index_handle, false);
//   for (const WhisperCandidate& c : found) gpu.enqueue_with_priority(...);
//
// Rules: blocking (note reads, folder walks); the scanner runs it on the
// blocking pool. The index lock is held only for the query (and the read of
// the index's stamp before it, with a memo).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core-lib/runtime/sync.h"
#include "core-lib/services/registry_index/queues.h"
#include "core-lib/services/registry_index/registry_index.h"

namespace qm::workers {

struct WhisperCandidate {
  std::optional<std::int64_t> captured_at;  // the index row's; none from the folder walk
  std::filesystem::path file_path;
  bool is_video = false;
  bool is_app_recorded = false;  // recorded in the application, or imported from the command line
  friend bool operator==(const WhisperCandidate&, const WhisperCandidate&) = default;
};

enum class CheckOutcome : std::uint8_t { Candidate = 0, Locked = 2, SourceMissing = 3, NotPending = 4 };
struct CandidateCheck {
  CheckOutcome outcome = CheckOutcome::NotPending;
  WhisperCandidate candidate;  // with Candidate
  std::string sort_text;       // with Candidate: a date-time, newest first on the walk
};

CandidateCheck check_voice_memo_candidate(const std::filesystem::path& note);
CandidateCheck check_video_candidate(const std::filesystem::path& note);

// 0 app-recorded, 1 under a "media" folder, 2 other voice memos, 3 videos.
int candidate_sort_group(const WhisperCandidate& candidate);
// "YYYY-MM-DDTHH:MM:SSZ" from the first 15 bytes of the file stem.
std::optional<std::string> timestamp_from_file_name(const std::filesystem::path& path);

using SharedIndex = std::shared_ptr<runtime::AsyncRwLock<index::RegistryIndexHandle>>;

// The index's pending rows of the current identity as a scanner last read
// them, kept for as long as no row of the index is written: a scanner that
// passes every few seconds over thousands of memos no engine can take yet
// then queries and filters them only after something changed. What is on
// disk is still checked at every pass. A thousand rows at most are kept:
// more are read again at each pass.
struct PendingRowsMemo {
  struct Rows {
    std::size_t total = 0;                 // the query's rows, before the identity's filter
    std::vector<index::PendingItem> kept;  // those under the identity's folder, in queue order
  };
  struct Key {
    index::ContentStamp stamp;
    std::filesystem::path registry;
    std::optional<std::string> identity_folder;
    bool app_recorded_only = false;
    friend bool operator==(const Key&, const Key&) = default;
  };
  std::mutex lock;
  std::optional<Key> key;
  std::shared_ptr<const Rows> rows;
};

// `memo` (optional) spares the query while the index is unchanged.
std::vector<WhisperCandidate> find_whisper_candidates(const std::filesystem::path& registry, const SharedIndex& index,
                                                      bool app_recorded_only, PendingRowsMemo* memo = nullptr);

}  // namespace qm::workers
