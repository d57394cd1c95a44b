// Retries of failed processing: the kind a request names, and the assets whose
// transcription (audio) or captioning (visual) failed, as the registry index
// records them, limited to the current identity's assets.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/transcription/transcription_note_requests.h"
#include "platform/error.h"

namespace qm::services {

// `unknown` stands for a word that names no kind; callers refuse it.
enum class RetryKind { audio, visual, all, unknown };

// ASCII letters are compared without case; nothing is trimmed. The empty word
// reads as `all`.
RetryKind parse_retry_kind(std::string_view word);

// Note paths of the failed assets of one kind ("audio" or "visual", exactly),
// newest capture first, inside the current identity's folder or outside the
// registry folder. Any other word gives the empty list. Only index failures
// are reported; without an active identity every failed asset is listed.
Result<std::vector<std::string>> failed_asset_paths(index::RegistryIndex& index, std::string_view kind);

// The failed assets a retry of `kind` takes up, in path order, each once.
Result<std::vector<std::string>> retry_candidates(index::RegistryIndex& index, RetryKind kind);

// The length of failed_asset_paths for the word.
Result<std::size_t> count_failed_assets(index::RegistryIndex& index, std::string_view kind);
// Both counts, the configuration read once for the two.
struct FailedCounts {
  std::size_t audio = 0;
  std::size_t visual = 0;
};
Result<FailedCounts> count_failed_assets_of_both(index::RegistryIndex& index);

// "Audio", "Visual" or "All", as events and log lines show a kind.
std::string_view retry_kind_name(RetryKind kind);

// The note with its links followed, when it lies inside the vault's folders
// (vault_fence.h); otherwise the refusal, marked `outside_vault` unless the
// configuration could not be read. A retry rewrites notes by the path a
// request names, and that never reaches outside the vault.
std::expected<std::filesystem::path, NoteRequestFailure> check_note_inside_vault(const std::filesystem::path& note);

enum class ResetOutcome { reset, not_failed };

// Puts a note whose transcription or caption failed back to pending (both
// when both failed), clearing the error texts, `lock` and `error`; the body
// stays as it is. A note that is not failed is only read again into the index.
// The caller holds the index handle (null: no index). Failures, outermost
// first: the refusal of a note outside the vault, "Failed to read {path}", "Failed to parse frontmatter for {path}",
// "Invalid markdown format for {path}", the serialiser's or the write's.
// Blocking.
Result<ResetOutcome> reset_failed_asset(const std::filesystem::path& note, index::RegistryIndex* index);

}  // namespace qm::services
