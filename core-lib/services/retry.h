// Retries of failed processing: the kind a request names, and the assets whose
// transcription (audio) or captioning (visual) failed, as the registry index
// records them, limited to the current identity's assets.
#pragma once

#include <string_view>

namespace qm::services {

// `unknown` stands for a word that names no kind; callers refuse it.
enum class RetryKind { audio, visual, all, unknown };

// ASCII letters are compared without case; nothing is trimmed. The empty word
// reads as `all`.
RetryKind parse_retry_kind(std::string_view word);

}  // namespace qm::services
