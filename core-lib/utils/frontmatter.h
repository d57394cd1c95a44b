// The frame of a vault note: a YAML front-matter block between two lines of
// three hyphens at the head of the text, then the Markdown body. Finding,
// splitting and composing work on the text alone; reading the block is the
// record's business.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::utils {

inline constexpr std::string_view kNoFrontmatter = "No frontmatter found in markdown";

struct SplitNote {
  std::string frontmatter;
  std::string body;
};

// Splits a note into its front matter and body. One leading byte-order mark
// is dropped; the text must open with "---", optional blanks or tabs and a
// line end (LF or CR LF); the block ends at the first later line that holds
// "---", optional blanks or tabs and a line end; the body is everything after
// that line, untouched. Fails with "No frontmatter found in markdown".
Result<SplitNote> split_frontmatter(std::string_view note);

// The front-matter block as readers find it: as split_frontmatter, but the
// block ends at the first line end followed by "---", whatever stands after
// the hyphens (and the closing line needs no line end). A view into `note`.
Result<std::string_view> find_frontmatter(std::string_view note);

// A note made from a front-matter YAML text (ending with a line feed) and a
// body: "---", the YAML, "---"; then, when the body trimmed of white space is
// not empty, an empty line, the trimmed body and a line feed.
std::string compose_markdown(std::string_view yaml, std::string_view body);

// A note's front matter rewritten in place: the text is cut at the first two
// occurrences of "---" wherever they stand; the result is "---", a line feed,
// the new YAML, "---" and everything after the second "---", byte for byte.
// A note with fewer than two fails with "Invalid markdown format for " and
// `note_path`.
Result<std::string> rewrite_frontmatter_text(std::string_view note, std::string_view yaml,
                                             std::string_view note_path);

}  // namespace qm::utils
