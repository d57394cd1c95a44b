// Line-based front matter of cards and records: the vault's Markdown records
// are read and changed one top-level field at a time, never by a full YAML
// round trip, so the person's own lines pass through untouched.
//
//   auto status = frontmatter_field(card, "status");             // "open", quotes removed
//   auto next = set_frontmatter_fields(card, {{"status", "answered"},
//                                             {"answer", yaml_quote(words)}});
//
// Rules a caller must know:
// - A front matter opens with "---" at the very start of the text and closes
//   at the first line that is "---" (trailing blanks allowed, no indent).
// - Only top-level key lines are addressed; the continuation lines of block
//   scalars and open double-quoted values are skipped, never read as keys.
// - Values are written as given: quote outside text with `yaml_quote`. A
//   value holding a line break, or one that opens a quote it does not close
//   at its end, is quoted here all the same, so it can never add, replace or
//   hide another key.
// - Absent results mean "no front matter" (or, for a field, missing/empty).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::decisions {

struct CardParts {
  std::string frontmatter;  // keeps the line end of its last line
  std::string body;
};

enum class ValueShape { Block, OpenQuote, SingleLine };

using FieldUpdate = std::pair<std::string, std::string>;

std::optional<CardParts> split_card_frontmatter(std::string_view text);

// The key of a top-level key line ("time: 10:30" has the key "time").
std::optional<std::string_view> frontmatter_line_key(std::string_view line);

ValueShape frontmatter_value_shape(std::string_view line);

// Whether `line` goes on the value before it, of shape `going_on`: a block
// scalar's blank and indented lines, an open double-quoted value's lines up
// to the one that closes it. `going_on` becomes SingleLine once the value
// has ended.
bool frontmatter_goes_on(ValueShape& going_on, std::string_view line);

// The value of the first key line with exactly `key`; absent when the text
// has no front matter, the key is missing, or its value is empty.
std::optional<std::string> frontmatter_field(std::string_view text, std::string_view key);

// `frontmatter_field` of each of `keys`, in their order, read in one walk
// over the lines.
std::vector<std::optional<std::string>> frontmatter_fields(std::string_view text,
                                                           std::span<const std::string_view> keys);

// frontmatter_fields a line at a time, for a reader that takes more than one
// reading of a front matter in one walk over its lines: each line of the
// block in turn, as frontmatter_lines gives them. `found` gets, for each of
// `keys`, the first key line of the key (read with frontmatter_line_value);
// the continuation lines of block scalars and open double-quoted values are
// passed over, as every reader here passes them.
class FrontmatterKeyLines {
  static constexpr size_t kSlots = 64;
  static constexpr size_t slot_of(std::string_view key) {
    return (key.size() * 7 + static_cast<unsigned char>(key.front()) + 3u * static_cast<unsigned char>(key.back())) %
           kSlots;
  }

 public:
  // The keys by their length and first and last bytes, a bit for each:
  // a card's dozen lines against half a hundred keys were most of its read.
  // Up to kIndexed keys; more are each compared. Made once for keys that
  // are read again and again (a constant table of them), it spares each
  // reading the making.
  class Index {
   public:
    static constexpr size_t kIndexed = 64;
    constexpr explicit Index(std::span<const std::string_view> keys) : indexed_(keys.size() <= kIndexed) {
      if (!indexed_) return;
      for (size_t n = 0; n < keys.size(); ++n)
        if (!keys[n].empty()) at_[slot_of(keys[n])] |= std::uint64_t{1} << n;
    }

    // The keys that may be `key` (not empty), a bit for each by its
    // index: every other key is surely not it. Only of indexed keys.
    constexpr std::uint64_t maybe(std::string_view key) const { return at_[slot_of(key)]; }
    constexpr bool indexed() const { return indexed_; }

   private:
    std::array<std::uint64_t, kSlots> at_{};
    bool indexed_;
  };

  FrontmatterKeyLines(std::span<const std::string_view> keys, std::span<std::optional<std::string_view>> found);
  // The same with `index`, made of the same `keys`, which must outlive it.
  FrontmatterKeyLines(std::span<const std::string_view> keys, const Index& index,
                      std::span<std::optional<std::string_view>> found);
  FrontmatterKeyLines(const FrontmatterKeyLines&) = delete;
  FrontmatterKeyLines& operator=(const FrontmatterKeyLines&) = delete;
  void line(std::string_view line);
  bool done() const { return left_ == 0; }

 private:
  std::span<const std::string_view> keys_;
  std::span<std::optional<std::string_view>> found_;
  size_t left_;
  ValueShape going_on_ = ValueShape::SingleLine;  // of the last key line's value
  std::optional<Index> own_;                      // when made for this reading
  const Index* index_;
};

// The first key line of each of `keys` in the front matter of `text`, into
// `found` (left as it is when the text has none): frontmatter_fields' walk.
void frontmatter_key_lines(std::string_view text, std::span<const std::string_view> keys,
                           std::span<std::optional<std::string_view>> found);

// A front-matter value less the YAML comment after it, as YAML reads it:
// trimmed, then cut before a "#" that follows a blank or a tab, or that
// follows the closing quote of a quoted value; a value that begins with "#"
// is all comment (empty). "open # note" gives "open", "\"a #b\" # c" gives
// "\"a #b\"", "item#5" stays whole.
std::string_view without_yaml_comment(std::string_view value);

// A key line's value as frontmatter_field reads it: trimmed and its comment
// cut off, then its quotes removed; absent when that leaves nothing.
std::optional<std::string> frontmatter_line_value(std::string_view line);

// The whole text with each (key, value) set, in order: the first key line of
// the key is replaced (with the continuation lines of its old value), or the
// line is appended. Absent when the text has no front matter or a key is not
// a key a line could carry.
std::optional<std::string> set_frontmatter_fields(std::string_view text, const std::vector<FieldUpdate>& updates);

// Why a front matter cannot take a field set on it, and the line of the
// text (from 1) where that begins: a front matter that opens and never
// closes, or a double-quoted value that runs on to the closing line. Fields
// set below such a line would read as part of it, so a writer refuses the
// card rather than report a change no reader sees. Absent when the text has
// no front matter at all, or one that takes new fields.
struct FrontmatterFault {
  size_t line = 0;
  std::string why;
};
std::optional<FrontmatterFault> frontmatter_fault(std::string_view text);
// "line 3: its quoted value never closes"
std::string fault_text(const FrontmatterFault& fault);

// `value` as a YAML double-quoted scalar that any YAML reader reads back as
// the value: backslash, double quote and line feed escaped, carriage returns
// dropped, characters YAML may not carry written as escapes, and ill-formed
// UTF-8 replaced by U+FFFD.
std::string yaml_quote(std::string_view value);

// `value` as it stands when YAML reads it back unchanged as a plain text
// (no indicator, comment, number or boolean look-alike, line break, or
// edge blanks); `yaml_quote` of it otherwise.
std::string yaml_text(std::string_view value);

// `value` as it stands unless it holds a character that would break the
// line (a line break or a character YAML may not carry) or opens a quote it
// does not close at its end ("open, 'it, "a" b), or holds a "#" that YAML
// would read as a comment's start ("see #5"); then `yaml_quote`.
std::string yaml_line_value(std::string_view value);

// The paused marker of maps, workstreams and rounds.
std::optional<std::string> set_frontmatter_paused(std::string_view text, bool paused, std::string_view at);
bool frontmatter_is_paused(std::string_view text);
std::optional<std::string> frontmatter_paused_at(std::string_view text);

// True when the claim is present, `closed` is absent or blank and the trimmed
// claim equals `holder`.
bool claim_is_open(std::optional<std::string_view> claim, std::optional<std::string_view> closed,
                   std::string_view holder);

// The lines of a front matter: cut after each line feed, a carriage return
// before it removed; a last line without a line feed counts.
std::vector<std::string_view> frontmatter_lines(std::string_view frontmatter);

// The index just after key line `i` of `lines` and its continuation lines.
size_t frontmatter_value_end(const std::vector<std::string_view>& lines, size_t i);

}  // namespace qm::decisions
