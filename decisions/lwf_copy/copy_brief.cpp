#include "decisions/lwf_copy/copy_brief.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.h"
#include "decisions/answer_attachment.h"

namespace qm::decisions::copy {

namespace {

using base::trim;

constexpr std::string_view kStages[] = {"unaware", "problem aware", "solution aware", "product aware", "most aware"};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t next = text.find(at, start);
    parts.push_back(text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
    if (next == std::string_view::npos) return parts;
    start = next + 1;
  }
}

// The lines after the opening "---" up to the closing one (or the end), each
// without its trailing carriage returns; none when the text does not open
// with "---".
std::optional<std::vector<std::string_view>> frontmatter_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view line : split(text, '\n')) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  if (lines.empty() || trim(lines.front()) != "---") return std::nullopt;
  std::vector<std::string_view> block;
  for (std::size_t i = 1; i < lines.size() && trim(lines[i]) != "---"; ++i) block.push_back(lines[i]);
  return block;
}

// The index of the first key line of `key` and the rest after its colon.
std::optional<std::pair<std::size_t, std::string_view>> key_line(const std::vector<std::string_view>& lines,
                                                                 std::string_view key) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
      return std::pair{i, line.substr(key.size() + 1)};
    }
  }
  return std::nullopt;
}

bool starts_with_blank(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

// The pairs of the `brief:` block, inline ("{reader: x, awareness: y}") or
// as indented lines below the key.
std::vector<std::pair<std::string, std::string>> brief_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const auto lines = frontmatter_lines(text);
  if (!lines) return pairs;
  const auto found = key_line(*lines, "brief");
  if (!found) return pairs;
  auto add = [&](std::string_view part) {
    const std::size_t colon = part.find(':');
    if (colon == std::string_view::npos) return;
    pairs.emplace_back(std::string(trim(part.substr(0, colon))), strip_quotes(part.substr(colon + 1)));
  };
  const std::string_view rest = trim(found->second);
  if (rest.size() >= 2 && rest.front() == '{' && rest.back() == '}') {
    for (std::string_view part : split(rest.substr(1, rest.size() - 2), ',')) add(part);
    return pairs;
  }
  for (std::size_t i = found->first + 1; i < lines->size() && starts_with_blank((*lines)[i]); ++i)
    add(trim((*lines)[i]));
  return pairs;
}

std::optional<std::string> brief_value(const std::vector<std::pair<std::string, std::string>>& pairs,
                                       std::string_view key) {
  for (const auto& [k, v] : pairs) {
    if (k == key) return v;
  }
  return std::nullopt;
}

bool is_card_slug(std::string_view item) {
  return item.starts_with("q-") && std::all_of(item.begin(), item.end(), [](char c) {
           return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
         });
}

std::uint64_t hooks_count(const std::vector<std::string>& hooks) {
  if (hooks.size() != 1) return hooks.size();
  std::string_view item = hooks.front();
  if (item.starts_with('+')) item.remove_prefix(1);
  if (item.empty() || !std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; })) return 1;
  std::uint64_t count = 0;
  const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), count);
  return ec == std::errc() && end == item.data() + item.size() ? count : 1;
}

std::size_t word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const base::Utf8Char c = base::decode_utf8_at(text, i);
    i += c.len;
    const bool space = !c.bad && base::is_white_space(c.cp);
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

}  // namespace

std::string strip_quotes(std::string_view text) {
  text = trim(text);
  if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front()) {
    text = text.substr(1, text.size() - 2);
  }
  return std::string(text);
}

std::optional<std::string> frontmatter_scalar(std::string_view text, std::string_view key) {
  const auto lines = frontmatter_lines(text);
  if (!lines) return std::nullopt;
  const auto found = key_line(*lines, key);
  if (!found) return std::nullopt;
  std::string value = strip_quotes(found->second);
  if (value.empty()) return std::nullopt;
  return value;
}

std::vector<std::string> frontmatter_list(std::string_view text, std::string_view key) {
  std::vector<std::string> items;
  const auto lines = frontmatter_lines(text);
  if (!lines) return items;
  const auto found = key_line(*lines, key);
  if (!found) return items;
  const std::string_view rest = trim(found->second);
  if (rest.empty()) {
    for (std::size_t i = found->first + 1; i < lines->size(); ++i) {
      const std::string_view line = (*lines)[i];
      if (line.empty() || !(line[0] == ' ' || line[0] == '\t' || line[0] == '-')) break;
      const std::string_view item = trim(line);
      if (!item.starts_with('-')) continue;
      std::string value = strip_quotes(item.substr(1));
      if (!value.empty()) items.push_back(std::move(value));
    }
  } else if (rest.size() >= 2 && rest.front() == '[' && rest.back() == ']') {
    for (std::string_view part : split(rest.substr(1, rest.size() - 2), ',')) {
      std::string value = strip_quotes(part);
      if (!value.empty()) items.push_back(std::move(value));
    }
  } else {
    items.push_back(strip_quotes(rest));
  }
  return items;
}

std::optional<ReviewPiece> classify_review_piece(std::string_view path) {
  std::string normal(path);
  std::replace(normal.begin(), normal.end(), '\\', '/');
  std::string_view rest = normal;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  const auto parts = split(rest, '/');
  // The map or studio name becomes a folder the caller reads (its charter),
  // so only a safe folder name makes a piece.
  const bool in_map = parts.size() == 6 && parts[0] == "Notes" && parts[1] == "lurewell" && parts[2] == "maps" &&
                      is_safe_file_name(parts[3]);
  const auto markdown = [](std::string_view file) { return file.size() > 2 && file.ends_with(".md"); };
  if (in_map && parts[4] == "campaigns" && markdown(parts[5])) return MapPiece{std::string(parts[3])};
  if (in_map && parts[4] == "drafts") {
    if (parts[5].size() > 5 && parts[5].starts_with("batch-")) return std::nullopt;
    if (markdown(parts[5])) return MapPiece{std::string(parts[3])};
    return std::nullopt;
  }
  if (parts.size() >= 4 && parts[0] == "Media" && parts[1] == "studios" && is_safe_file_name(parts[2])) {
    return StudioPiece{std::string(parts[2])};
  }
  return std::nullopt;
}

bool makes_copy(std::string_view charter) {
  const auto makes = frontmatter_scalar(charter, "makes");
  if (!makes) return true;
  const std::string word = ascii_lower(*makes);
  return word != "software" && word != "memories";
}

bool brief_check_applies(std::string_view studio, std::string_view charter) {
  return makes_copy(charter) && trim(studio) != "strategy";
}

bool needs_copy_brief(bool studio_piece, std::string_view piece) {
  if (studio_piece) return true;
  if (frontmatter_scalar(piece, "party") && !frontmatter_scalar(piece, "asset")) return false;
  if (const auto channel = frontmatter_scalar(piece, "channel"); channel && ascii_lower(*channel) == "reply")
    return false;
  return true;
}

std::optional<std::string> awareness_stage(std::string_view value) {
  std::string text = ascii_lower(value);
  std::replace(text.begin(), text.end(), '-', ' ');
  std::replace(text.begin(), text.end(), '_', ' ');
  const std::string_view trimmed = trim(text);
  for (std::string_view stage : kStages) {
    if (trimmed.starts_with(stage)) return std::string(stage);
  }
  return std::nullopt;
}

PieceSources read_piece_sources(std::string_view piece) {
  PieceSources out;
  const auto from = frontmatter_list(piece, "from_the_person");
  for (const std::string& raw : from) {
    const std::string_view item = trim(raw);
    if (item.size() > 4 && item.starts_with("said:")) {
      const std::string_view who = trim(item.substr(5));
      if (who.empty())
        out.doubts.push_back("a `said:` entry names nobody: `said:vesk 2026-11-06`");
      else
        out.sources.push_back(SaidSource{std::string(who)});
    } else if (item.size() > 4 && item.starts_with("file:")) {
      out.sources.push_back(FileSource{std::string(trim(item.substr(5)))});
    } else if (is_card_slug(item)) {
      out.sources.push_back(CardSource{std::string(item)});
    } else {
      out.doubts.push_back(
          fmt::format("`{}` in `from_the_person:` is not an answered card's slug (`q-…`), `said:<who> <date>` or "
                      "`file:<vault path>`",
                      item));
    }
  }
  if (from.empty()) {
    out.doubts.push_back(fmt::format(
        "the piece has no `from_the_person:` in its frontmatter: nothing the person said is in it. {}",
        "Ask the person first, on one card (no `review:`): two or three specific prompts that come from what you found "
        "(the feed, the map, their earlier answers), each one about a moment, a number or an opinion only they have, "
        "such as \"What did you think when you saw your own test sign-ups counted as users?\". Say that a spoken "
        "answer "
        "is welcome. Build the piece from their words and mark which lines are theirs. A revised version counts their "
        "critique of the last one as input (that card's slug)."));
  }
  out.craft = frontmatter_list(piece, "craft");
  const bool named = std::any_of(out.craft.begin(), out.craft.end(), [](const std::string& item) {
    return item.find("marketing-craft") != std::string::npos || item.find("content-studio") != std::string::npos;
  });
  if (!named) {
    out.doubts.push_back(
        "the piece has no `craft:` naming the sections it used of `.claude/skills/growth-marketing-craft/SKILL.md` or "
        "of `.claude/skills/content-studio/` (`craft: [growth-marketing-craft §1 positioning, §3 awareness, "
        "content-studio copy §3 hooks, content-studio voice §3]`). Read the marketing craft in full before writing, "
        "make the piece by content-studio, then check it against the marketing craft's §7.");
  }
  return out;
}

Result<CopyFacts> check_copy_brief(bool studio_piece, std::string_view piece) {
  PieceSources read = read_piece_sources(piece);
  std::vector<std::string> doubts = std::move(read.doubts);
  if (needs_copy_brief(studio_piece, piece)) {
    const std::size_t before = doubts.size();
    const auto pairs = brief_pairs(piece);
    const auto reader = brief_value(pairs, "reader");
    if (!reader || reader->empty()) {
      doubts.push_back(
          "no `brief:` block with `reader:` (who this one reader is, in their situation, and where they meet it) in "
          "the frontmatter");
    }
    const auto awareness = brief_value(pairs, "awareness");
    if (!awareness || awareness->empty()) {
      doubts.push_back(
          "no `awareness:` in the `brief:` block (unaware, problem aware, solution aware, product aware or most aware; "
          "a stranger in a feed is problem aware at best)");
    } else if (!awareness_stage(*awareness)) {
      doubts.push_back(fmt::format(
          "`awareness: {}` is not a stage: unaware, problem aware, solution aware, product aware or most aware",
          *awareness));
    }
    const auto hooks = frontmatter_list(piece, "hooks_tried");
    if (hooks.empty()) {
      doubts.push_back(fmt::format(
          "no `hooks_tried:`: write at least {} hooks or titles before choosing one (content-studio SKILL.md step 3 "
          "asks for ten to twenty), and say how many, as a count (`hooks_tried: 12`) or a list",
          kLeastHooks));
    } else if (const std::uint64_t count = hooks_count(hooks); count < kLeastHooks) {
      doubts.push_back(fmt::format(
          "`hooks_tried:` says {}: write at least {} hooks or titles before choosing one (content-studio SKILL.md "
          "step 3 asks for ten to twenty), as a count (`hooks_tried: 12`) or a list",
          count, kLeastHooks));
    }
    if (word_count(frontmatter_scalar(piece, "reader_test").value_or("")) < 4) {
      doubts.push_back(
          "no `reader_test:`: one line on what reading it cold as the brief's reader showed (content-studio "
          "`references/copy.md` §9), such as `reader_test: \"a founder who has never heard of the product stops at "
          "the price line and keeps reading\"`");
    }
    if (doubts.size() > before) {
      doubts.push_back(
          "Read `.claude/skills/content-studio/SKILL.md` and `.claude/skills/content-studio/references/brief.md` in "
          "full, write the brief before the piece, and make the piece by them: the person's dictation and answers are "
          "raw material for this reader, not the text.");
    }
  }
  if (doubts.empty()) return CopyFacts{std::move(read.sources), std::move(read.craft)};
  return qm::fail(fmt::format(
      "Not asked: this card offers copy for review, and copy is assumed bad until the person shaped it.\n- {}",
      fmt::join(doubts, "\n- ")));
}

}  // namespace qm::decisions::copy
