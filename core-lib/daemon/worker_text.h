// Small pure text routines that background work relies on: the rewrite of a
// note left with its caption "processing" and nobody holding it, the body of
// a note without its front matter, and the selection of leftover
// browser-check terminal sessions. None fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::daemon {

// The note with "status: processing" and "visual_status: processing" lines of
// its front matter set back to pending; none when the note has no
// "visual_status: processing" line, holds a "lock:" line, or has no
// "---\n"-fenced front matter.
std::optional<std::string> requeue_stuck_caption(std::string_view note);

// The text after the front matter's closing "---", without its leading line
// feeds; the whole text when it has no such front matter.
std::string note_body(std::string_view note);

// The names that contain "browser-verify", in order, except `keep`.
std::vector<std::string> browser_verify_sessions(const std::vector<std::string>& names,
                                                 const std::optional<std::string>& keep);

}  // namespace qm::daemon
