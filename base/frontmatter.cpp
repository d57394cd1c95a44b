#include "base/frontmatter.h"

#include "base/text.h"

namespace qm::base {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The end of the line that starts at `at`, its line end excluded, and where
// the next line starts.
struct Line {
  std::size_t end;
  std::size_t next;
};

Line line_at(std::string_view text, std::size_t at) {
  std::size_t lf = text.find('\n', at);
  if (lf == std::string_view::npos) return {text.size(), text.size()};
  const std::size_t end = lf > at && text[lf - 1] == '\r' ? lf - 1 : lf;
  return {end, lf + 1};
}

// "---" and optional blanks or tabs: a delimiter line's text.
bool is_delimiter(std::string_view line) {
  if (!line.starts_with("---")) return false;
  return line.find_first_not_of(" \t", 3) == std::string_view::npos;
}

}  // namespace

Result<NoteFrame> frame_note(std::string_view note) {
  const std::size_t start = note.starts_with(kBom) ? kBom.size() : 0;
  const Line opening = line_at(note, start);
  // The opening line needs its line end: a note that is one "---" has no block.
  if (opening.next == opening.end || !is_delimiter(note.substr(start, opening.end - start))) {
    return fail(std::string(kNoFrontmatter));
  }
  for (std::size_t at = opening.next; at < note.size();) {
    const Line line = line_at(note, at);
    if (is_delimiter(note.substr(at, line.end - at))) return NoteFrame{opening.next, at, at + 3, line.next};
    at = line.next;
  }
  return fail(std::string(kNoFrontmatter));
}

Result<SplitNote> split_frontmatter(std::string_view note) {
  auto frame = frame_note(note);
  if (!frame) return std::unexpected(frame.error());
  return SplitNote{std::string(note.substr(frame->block_begin, frame->block_end - frame->block_begin)),
                   std::string(note.substr(frame->body_begin))};
}

Result<std::string_view> find_frontmatter(std::string_view note) {
  auto frame = frame_note(note);
  if (!frame) return std::unexpected(frame.error());
  return note.substr(frame->block_begin, frame->block_end - frame->block_begin);
}

namespace {

void append_block(std::string& note, std::string_view yaml) {
  note += "---\n";
  note += yaml;
  if (!yaml.empty() && !yaml.ends_with('\n')) note += '\n';
  note += "---";
}

}  // namespace

std::string compose_markdown(std::string_view yaml, std::string_view body) {
  const std::string_view trimmed = trim(body);
  std::string note;
  note.reserve(yaml.size() + trimmed.size() + 12);
  append_block(note, yaml);
  note += '\n';
  if (!trimmed.empty()) {
    note += '\n';
    note += trimmed;
    note += '\n';
  }
  return note;
}

Result<std::string> rewrite_frontmatter_text(std::string_view note, std::string_view yaml, std::string_view note_path) {
  auto frame = frame_note(note);
  if (!frame) return fail("Invalid markdown format for " + std::string(note_path));
  const std::string_view rest = note.substr(frame->closer_end);
  std::string out;
  out.reserve(yaml.size() + rest.size() + 8);
  append_block(out, yaml);
  out += rest;
  return out;
}

}  // namespace qm::base
