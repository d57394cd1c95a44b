// The frame of a vault note: a YAML front-matter block between two delimiter
// lines of three hyphens at the head of the text, then the Markdown body.
// Finding, splitting, rewriting and composing work on the text alone, all
// through one line-based splitter; reading the block is the record's business.
//
// The frame, line by line: at most one byte-order mark; the opening line,
// "---" at the very start of the text with optional blanks or tabs; then the
// block's lines, up to the first line that is "---" with optional blanks or
// tabs and nothing else (a line "----" or "---x", or "---" inside a value,
// does not close it); then the body, everything after the closing line. Line
// ends are LF or CR LF; the closing line may also end the text. The block
// keeps its own line ends, the last one included, so a YAML text ending in a
// line break (a `|` value written last) reads back as it was written.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::base {

inline constexpr std::string_view kNoFrontmatter = "No frontmatter found in markdown";

// Where the parts of a framed note stand, as offsets into its text.
struct NoteFrame {
  std::size_t block_begin = 0;  // after the opening line
  std::size_t block_end = 0;    // where the closing line begins
  std::size_t closer_end = 0;   // after the closing line's three hyphens
  std::size_t body_begin = 0;   // after the closing line and its line end
};

// The one splitter: the frame of `note`, or "No frontmatter found in
// markdown".
Result<NoteFrame> frame_note(std::string_view note);

struct SplitNote {
  std::string frontmatter;
  std::string body;
};

// A note's front-matter block and its body (everything after the closing
// line, untouched).
Result<SplitNote> split_frontmatter(std::string_view note);

// The front-matter block alone, a view into `note`.
Result<std::string_view> find_frontmatter(std::string_view note);

// A note made from a front-matter YAML text and a body: "---", the YAML
// (given a final line feed when it lacks one), "---"; then, when the body
// trimmed of white space is not empty, an empty line, the trimmed body and a
// line feed.
std::string compose_markdown(std::string_view yaml, std::string_view body);

// A note's front matter rewritten in place: "---", a line feed, the new YAML,
// "---", then everything that followed the old closing line's hyphens, byte
// for byte (normally its line end and the body). A byte-order mark is not
// kept. A note without a front-matter frame fails with "Invalid markdown
// format for " and `note_path`.
Result<std::string> rewrite_frontmatter_text(std::string_view note, std::string_view yaml, std::string_view note_path);

}  // namespace qm::base
