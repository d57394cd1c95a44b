// Photos whose captioning got stuck go back into the caption queue: once for
// notes that failed only because the caption runner could not be reached,
// once for notes left `visual_status: processing` with no lock, and at every
// start for notes the index lists as processing whose own front matter still
// says so and whose lock no longer counts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/vault/note_rewrites.h"
#include "platform/error.h"

namespace qm::migrations {

struct CaptionRequeueSpec {
  std::string_view id;
  std::string_view match_text;
  vault::RewriteRule rewrite;
  std::string_view description;
};

CaptionRequeueSpec unreachable_caption_spec();
CaptionRequeueSpec processing_caption_spec();

// The two rules: a new note text, or none when the note does not qualify.
// Both read a front matter only where the text starts with "---\n".
std::optional<std::string> unreachable_caption_rule(std::string_view text);
std::optional<std::string> processing_caption_rule(std::string_view text);

// One one-time migration over the registry folder's notes; records its id.
Result<void> requeue_caption_notes(const CaptionRequeueSpec& spec);

// Both migrations, then the reset of index rows left processing; logs its
// own failure. The body of the background task started at daemon start.
void caption_migration_task();

}  // namespace qm::migrations
