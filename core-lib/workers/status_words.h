// Small pure texts the media workers share: the status words of events, the
// classes of a failed local-engine job, and the shortened reason shown when
// the caption breaker opens. None fails.
//
//   audio_status_word(models::AudioStatus::not_applicable)  // "notapplicable"
//   is_local_engine_unavailable("Ollama Not Available: ...")  // true
//   shorten_reason(long_text, 200)                          // cut on a character boundary + "…"
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/asset_frontmatter.h"

namespace qm::workers {

// Lower-case value names without separators: "pending", "processing",
// "done", "failed", "notapplicable", "cancelled". Absent stays absent.
std::optional<std::string> audio_status_word(std::optional<models::AudioStatus> status);
std::optional<std::string> visual_status_word(std::optional<models::VisualStatus> status);
std::string asset_status_word(models::AssetStatus status);
// The value names as written in log lines: "Done", "NotApplicable", ...
std::string_view audio_status_name(models::AudioStatus status);
std::string_view asset_status_name(models::AssetStatus status);

// The local model server was simply not there (ASCII case ignored).
bool is_local_engine_unavailable(std::string_view reason);
// The failure points at a broken local model server (exact case).
bool is_fatal_local_engine_error(std::string_view reason);
// At most `limit` bytes, never splitting a character, then "…" when cut.
std::string shorten_reason(std::string_view text, std::size_t limit);
std::string workstream_run_now_instruction();

}  // namespace qm::workers
