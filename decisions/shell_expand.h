// The expansions the shell makes to a word before a program sees it, as far
// as text alone can make them: braces ("{a,b}", "{1..3}") and the tilde
// forms ("~", "~/x", "~user/x", "~+", "~-"), and plain variables whose
// values the caller knows.
//
//   expand_braces("{r,}m")          // {"rm", "m"}: two words, in this order
//   expand_braces("a{1..3}")        // {"a1", "a2", "a3"}
//   tilde_form("~bob/.ssh")         // {TildeKind::user, "bob", "/.ssh"}
//
// Pure text functions over words as shell_words.h gives them (quotes already
// removed, so a quoted brace is expanded too: the reading errs towards more
// words, never fewer). Time and output are bounded.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/shell_words.h"

namespace qm::decisions {

// The most words one word may expand to; more is not read.
inline constexpr std::size_t kMostBraceWords = 64;

// The words brace expansion makes of `word`, in the shell's order; the word
// alone when it holds no brace group. Nothing when it would make more than
// `limit` words or nests groups deeper than 16.
std::optional<std::vector<std::string>> expand_braces(std::string_view word, std::size_t limit = kMostBraceWords);

// Every word of `words` brace-expanded in place. Nothing when one word is
// more than can be read.
std::optional<ShellWords> expand_brace_words(const ShellWords& words);

// `word` with every "$NAME" and "${NAME}" replaced by what `value_of` gives
// for NAME (an unset variable gives the empty text, as in the shell). Other
// expansions ("$(", "$1", "${x:-y}") stay as written. Nothing when the
// result would be longer than `longest` bytes.
std::optional<std::string> expand_variables(std::string_view word,
                                            const std::function<std::string(std::string_view)>& value_of,
                                            std::size_t longest = 4096);

enum class TildeKind { none, home, user, working_folder, previous_folder };

// The tilde form a word begins with: "~" or "~/..." (home), "~name" or
// "~name/..." (that user's home), "~+" (the working folder), "~-" (the one
// before it). `rest` is the part from the first "/" on, or empty.
struct TildeForm {
  TildeKind kind = TildeKind::none;
  std::string user;
  std::string rest;
  friend bool operator==(const TildeForm&, const TildeForm&) = default;
};
TildeForm tilde_form(std::string_view word);

}  // namespace qm::decisions
