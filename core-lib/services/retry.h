// Retries of failed processing: the kind a request names, and the assets whose
// transcription (audio) or captioning (visual) failed, as the registry index
// records them, limited to the current identity's assets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/registry_index/registry_index.h"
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

}  // namespace qm::services
