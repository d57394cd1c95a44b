#include "core/models/notes_problem.h"

#include <array>

namespace qm::models {

namespace {

// Each kind's sentence around the folder's place.
struct Wording {
  NotesProblemKind kind;
  std::string_view before;
  std::string_view after;
};

constexpr std::array<Wording, 2> kWordings = {{
    {NotesProblemKind::missing, "Notes/ is missing: ",
     " was moved or deleted. Move it back (or restore it from the vault's git history); until then notes are "
     "not saved."},
    {NotesProblemKind::read_only, "Notes/ can't be written: ",
     " is read-only for the daemon. Make it writable again (chmod u+w on the folder); until then notes are not "
     "saved."},
}};

const Wording& wording(NotesProblemKind kind) { return kWordings[kind == NotesProblemKind::missing ? 0 : 1]; }

}  // namespace

std::string notes_problem_text(const NotesProblem& problem) {
  const Wording& w = wording(problem.kind);
  std::string out(w.before);
  out += problem.path;
  out += w.after;
  return out;
}

std::optional<NotesProblem> read_notes_problem(std::string_view text) {
  for (const Wording& w : kWordings) {
    if (text.size() > w.before.size() + w.after.size() && text.starts_with(w.before) && text.ends_with(w.after)) {
      const std::string_view path = text.substr(w.before.size(), text.size() - w.before.size() - w.after.size());
      return NotesProblem{.kind = w.kind, .path = std::string(path)};
    }
  }
  return std::nullopt;
}

std::string_view notes_problem_kind_name(NotesProblemKind kind) {
  return kind == NotesProblemKind::missing ? "missing" : "read_only";
}

}  // namespace qm::models
