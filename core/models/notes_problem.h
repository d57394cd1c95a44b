// What stops the daemon writing the vault's note folder: the folder is gone
// (moved or deleted) or the daemon may not write it. GET /status carries the
// sentence as `notes_problem`; the desktop reads it back into its kind and
// place to say it in the person's language.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::models {

enum class NotesProblemKind { missing, read_only };

struct NotesProblem {
  NotesProblemKind kind = NotesProblemKind::missing;
  std::string path;  // the note folder as the daemon sees it
  friend bool operator==(const NotesProblem&, const NotesProblem&) = default;
};

// "Notes/ is missing: <path> was moved or deleted. …" or "Notes/ can't be
// written: <path> is read-only for the daemon. …", each with what to do.
std::string notes_problem_text(const NotesProblem& problem);
// The kind and place of a sentence notes_problem_text wrote; none for any
// other text.
std::optional<NotesProblem> read_notes_problem(std::string_view text);
// "missing" or "read_only".
std::string_view notes_problem_kind_name(NotesProblemKind kind);

}  // namespace qm::models
