#include "decisions/card_frontmatter.h"

#include <fmt/core.h>

#include <algorithm>
#include <bit>

#include "base/frontmatter.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

using base::decode_utf8_at;
using base::trim;
using base::trim_end;

bool is_blank(std::string_view line) { return trim(line).empty(); }

// Where the line holds its first double quote that no backslash escapes.
std::optional<size_t> closing_quote_at(std::string_view line) {
  bool escaped = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (escaped) {
      escaped = false;
    } else if (line[i] == '\\') {
      escaped = true;
    } else if (line[i] == '"') {
      return i;
    }
  }
  return std::nullopt;
}

bool has_closing_quote(std::string_view line) { return closing_quote_at(line).has_value(); }

size_t after_value(const std::vector<std::string_view>& lines, size_t i) {
  ValueShape going_on = frontmatter_value_shape(lines[i]);
  size_t j = i + 1;
  while (j < lines.size() && frontmatter_goes_on(going_on, lines[j])) ++j;
  return j;
}

// The index of the first key line with `key`, walking as the readers do.
std::optional<size_t> find_key_line(const std::vector<std::string_view>& lines, std::string_view key) {
  for (size_t i = 0; i < lines.size();) {
    const auto k = frontmatter_line_key(lines[i]);
    if (!k) {
      ++i;
      continue;
    }
    if (*k == key) return i;
    i = after_value(lines, i);
  }
  return std::nullopt;
}

// What a YAML double-quoted scalar cannot carry as it stands.
enum class CharKind { plain, escape, drop };

CharKind char_kind(const base::Utf8Char& d) {
  if (d.bad) return CharKind::escape;
  const char32_t c = d.cp;
  if (c == '\r') return CharKind::drop;
  if (c == '\t') return CharKind::plain;
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return CharKind::escape;
  if (c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF) return CharKind::escape;
  return CharKind::plain;
}

bool breaks_line(std::string_view value) {
  for (size_t i = 0; i < value.size();) {
    const auto d = decode_utf8_at(value, i);
    if (char_kind(d) != CharKind::plain) return true;
    i += d.len;
  }
  return false;
}

// True when `value`, its edge blanks aside, opens a quoted scalar that does
// not close exactly at its end. Written as it stands, such a quote runs on
// over the lines below it (the line readers skip them as its continuation)
// or breaks the whole front matter for a YAML reader; either way the keys
// after it are lost. A complete quoted scalar, as `yaml_quote` writes one,
// is not such a value.
bool opens_quote(std::string_view value) {
  const std::string_view v = trim(value);
  if (v.starts_with('"')) {
    const auto close = closing_quote_at(v.substr(1));
    return !close || *close + 2 != v.size();
  }
  if (v.starts_with('\'')) {
    for (size_t i = 1; i < v.size(); ++i) {
      if (v[i] != '\'') continue;
      if (i + 1 < v.size() && v[i + 1] == '\'') {
        ++i;  // a doubled quote stands for one
        continue;
      }
      return i + 1 != v.size();
    }
    return true;
  }
  return false;
}

bool all_of_set(std::string_view text, std::string_view set) {
  return !text.empty() && text.find_first_not_of(set) == std::string_view::npos;
}

// A number as the YAML core schema reads one (integers in three bases,
// floats, infinities and NaN).
bool is_core_number(std::string_view v) {
  constexpr std::string_view kDigits = "0123456789";
  if (v.starts_with("0o")) return all_of_set(v.substr(2), "01234567");
  if (v.starts_with("0x")) return all_of_set(v.substr(2), "0123456789abcdefABCDEF");
  if (v.starts_with('+') || v.starts_with('-')) v.remove_prefix(1);
  for (std::string_view special : {".inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN"}) {
    if (v == special) return true;
  }
  std::string_view mantissa = v;
  if (const size_t e = v.find_first_of("eE"); e != std::string_view::npos) {
    std::string_view exponent = v.substr(e + 1);
    if (exponent.starts_with('+') || exponent.starts_with('-')) exponent.remove_prefix(1);
    if (!all_of_set(exponent, kDigits)) return false;
    mantissa = v.substr(0, e);
  }
  const size_t dot = mantissa.find('.');
  if (dot == std::string_view::npos) return all_of_set(mantissa, kDigits);
  const std::string_view whole = mantissa.substr(0, dot), fraction = mantissa.substr(dot + 1);
  if (whole.empty()) return all_of_set(fraction, kDigits);
  return all_of_set(whole, kDigits) && (fraction.empty() || all_of_set(fraction, kDigits));
}

// A plain text some YAML reader would take for null, a boolean or a number.
bool looks_like_other_scalar(std::string_view value) {
  const std::string lower = base::ascii_lower(value);
  for (std::string_view word : {"null", "~", "true", "false", "yes", "no", "on", "off", "y", "n"}) {
    if (lower == word) return true;
  }
  return is_core_number(value);
}

}  // namespace

bool frontmatter_goes_on(ValueShape& going_on, std::string_view line) {
  switch (going_on) {
    case ValueShape::Block:
      if (is_blank(line) || starts_with_white_space(line)) return true;
      going_on = ValueShape::SingleLine;
      return false;
    case ValueShape::OpenQuote:
      if (has_closing_quote(line)) going_on = ValueShape::SingleLine;
      return true;
    case ValueShape::SingleLine:
      return false;
  }
  return false;
}

size_t frontmatter_value_end(const std::vector<std::string_view>& lines, size_t i) { return after_value(lines, i); }

std::vector<std::string_view> frontmatter_lines(std::string_view frontmatter) {
  auto lines = split_lines(frontmatter);
  // Only a carriage return before a line feed goes with the line end.
  if (!lines.empty() && !frontmatter.ends_with('\n') && frontmatter.ends_with('\r')) {
    lines.back() = std::string_view(lines.back().data(), lines.back().size() + 1);
  }
  return lines;
}

std::optional<CardParts> split_card_frontmatter(std::string_view text) {
  auto split = base::split_frontmatter(text);
  if (!split) return std::nullopt;
  return CardParts{std::move(split->frontmatter), std::move(split->body)};
}

std::optional<std::string_view> frontmatter_line_key(std::string_view line) {
  if (starts_with_white_space(line)) return std::nullopt;
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view key = line.substr(0, colon);
  for (size_t i = 0; i < key.size();) {
    // An ASCII byte is a letter, a digit, '-' or '_' just as its Unicode
    // properties say, without asking for them: most keys are all ASCII.
    if (const unsigned char c = static_cast<unsigned char>(key[i]); c < 0x80) {
      if (!(c == '-' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
        return std::nullopt;
      ++i;
      continue;
    }
    const auto d = decode_utf8_at(key, i);
    if (d.bad) return std::nullopt;
    if (!(d.cp == '-' || d.cp == '_' || base::is_alphabetic(d.cp) || base::is_numeric(d.cp))) return std::nullopt;
    i += d.len;
  }
  return key;
}

ValueShape frontmatter_value_shape(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return ValueShape::SingleLine;
  // Its start trimmed only: blanks at its end hold no quote, so they cannot
  // change whether a quoted value closes.
  const std::string_view value = base::trim_start(line.substr(colon + 1));
  if (value.empty()) return ValueShape::SingleLine;
  if (value.front() == '"') return has_closing_quote(value.substr(1)) ? ValueShape::SingleLine : ValueShape::OpenQuote;
  if (value.front() == '>' || value.front() == '|') return ValueShape::Block;
  return ValueShape::SingleLine;
}

std::string_view without_yaml_comment(std::string_view value) {
  value = trim(value);
  if (value.starts_with('#')) return {};
  if (value.starts_with('"') || value.starts_with('\'')) {
    // A quoted value ends at its closing quote; a comment may follow it.
    std::optional<size_t> close;
    if (value.front() == '"') {
      if (const auto at = closing_quote_at(value.substr(1))) close = *at + 1;
    } else {
      for (size_t i = 1; i < value.size(); ++i) {
        if (value[i] != '\'') continue;
        if (i + 1 < value.size() && value[i + 1] == '\'') {
          ++i;  // '' is a quote inside the value
          continue;
        }
        close = i;
        break;
      }
    }
    if (!close) return value;
    const std::string_view rest = trim(value.substr(*close + 1));
    return rest.empty() || rest.starts_with('#') ? value.substr(0, *close + 1) : value;
  }
  for (size_t i = 1; i < value.size(); ++i) {
    if (value[i] == '#' && (value[i - 1] == ' ' || value[i - 1] == '\t')) return trim(value.substr(0, i));
  }
  return value;
}

std::optional<std::string> frontmatter_line_value(std::string_view line) {
  const std::string_view value = without_yaml_comment(line.substr(line.find(':') + 1));
  std::string out;
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    out = std::string(value.substr(1, value.size() - 2));
  } else if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    const std::string_view inner = value.substr(1, value.size() - 2);
    // Most quoted values hold no escape: copied once.
    out = inner.find('\\') == std::string_view::npos
              ? std::string(inner)
              : replace_all(replace_all(std::string(inner), "\\\"", "\""), "\\\\", "\\");
  } else {
    out = std::string(value);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

FrontmatterKeyLines::FrontmatterKeyLines(std::span<const std::string_view> keys,
                                         std::span<std::optional<std::string_view>> found)
    : keys_(keys), found_(found), left_(keys.size()), own_(std::in_place, keys), index_(&*own_) {}

FrontmatterKeyLines::FrontmatterKeyLines(std::span<const std::string_view> keys, const Index& index,
                                         std::span<std::optional<std::string_view>> found)
    : keys_(keys), found_(found), left_(keys.size()), index_(&index) {}

void FrontmatterKeyLines::line(std::string_view line) {
  // The lines a value goes on over are its own, never key lines.
  if (frontmatter_goes_on(going_on_, line)) return;
  const auto k = frontmatter_line_key(line);
  if (!k) return;
  // The first key line of a key wins, even when its value is empty.
  const auto take = [&](size_t n) {
    if (found_[n] || keys_[n] != *k) return;
    found_[n] = line;
    --left_;
  };
  if (!index_->indexed()) {
    for (size_t n = 0; n < keys_.size(); ++n) take(n);
  } else {
    for (std::uint64_t at = index_->maybe(*k); at != 0; at &= at - 1) take(static_cast<size_t>(std::countr_zero(at)));
  }
  going_on_ = frontmatter_value_shape(line);
}

std::optional<std::string> frontmatter_field(std::string_view text, std::string_view key) {
  return std::move(frontmatter_fields(text, {&key, 1}).front());
}

void frontmatter_key_lines(std::string_view text, std::span<const std::string_view> keys,
                           std::span<std::optional<std::string_view>> found) {
  // The block as a view into the text: a copy of it and of the body, as
  // splitting the card makes, is not needed to read keys.
  const auto block = base::find_frontmatter(text);
  if (!block) return;
  FrontmatterKeyLines walk(keys, found);
  for (std::string_view line : frontmatter_lines(*block)) {
    walk.line(line);
    if (walk.done()) break;
  }
}

std::vector<std::optional<std::string>> frontmatter_fields(std::string_view text,
                                                           std::span<const std::string_view> keys) {
  std::vector<std::optional<std::string>> values(keys.size());
  std::vector<std::optional<std::string_view>> found(keys.size());
  frontmatter_key_lines(text, keys, found);
  for (size_t n = 0; n < keys.size(); ++n)
    if (found[n]) values[n] = frontmatter_line_value(*found[n]);
  return values;
}

std::optional<std::string> set_frontmatter_fields(std::string_view text, const std::vector<FieldUpdate>& updates) {
  const auto parts = split_card_frontmatter(text);
  if (!parts) return std::nullopt;
  const auto lines = frontmatter_lines(parts->frontmatter);
  std::vector<std::optional<std::string>> out(lines.begin(), lines.end());
  for (const auto& [key, value] : updates) {
    if (frontmatter_line_key(key + ":") != std::string_view(key)) return std::nullopt;
    std::string line = key + ": " + yaml_line_value(value);
    if (const auto at = find_key_line(lines, key)) {
      out[*at] = std::move(line);
      // The old value's continuation lines go with it: left behind they
      // would read as a broken value of the new line.
      for (size_t j = *at + 1, end = after_value(lines, *at); j < end; ++j) out[j].reset();
    } else {
      out.emplace_back(std::move(line));
    }
  }
  std::string joined;
  bool first_line = true;
  for (const auto& line : out) {
    if (!line) continue;
    if (!first_line) joined += '\n';
    joined += *line;
    first_line = false;
  }
  const size_t first = joined.find_first_not_of('\n');
  joined = first == std::string::npos ? std::string() : joined.substr(first, joined.find_last_not_of('\n') - first + 1);
  std::string_view body = parts->body;
  while (body.starts_with('\n')) body.remove_prefix(1);
  return "---\n" + joined + "\n---\n" + std::string(body);
}

std::optional<FrontmatterFault> frontmatter_fault(std::string_view text) {
  auto frame = base::frame_note(text);
  if (!frame) {
    std::string_view first = text.substr(0, text.find('\n'));
    if (first.starts_with("\xEF\xBB\xBF")) first.remove_prefix(3);
    if (trim_end(first) == "---") return FrontmatterFault{1, "the front matter opened here never closes"};
    return std::nullopt;
  }
  const std::string_view block = text.substr(frame->block_begin, frame->block_end - frame->block_begin);
  // The block's first line follows the opening line.
  const size_t first_line =
      1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(frame->block_begin), '\n'));
  const auto lines = frontmatter_lines(block);
  for (size_t i = 0; i < lines.size();) {
    if (!frontmatter_line_key(lines[i])) {
      ++i;
      continue;
    }
    const size_t end = after_value(lines, i);
    if (frontmatter_value_shape(lines[i]) == ValueShape::OpenQuote && end == lines.size() &&
        (end == i + 1 || !has_closing_quote(lines[end - 1])))
      return FrontmatterFault{first_line + i, "its quoted value never closes"};
    i = end;
  }
  return std::nullopt;
}

std::string fault_text(const FrontmatterFault& fault) { return fmt::format("line {}: {}", fault.line, fault.why); }

std::string yaml_quote(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < value.size();) {
    const auto d = decode_utf8_at(value, i);
    const char32_t c = d.cp;
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else if (d.bad) {
      out += "\xEF\xBF\xBD";
    } else {
      switch (char_kind(d)) {
        case CharKind::drop:
          break;
        case CharKind::escape:
          out += c <= 0xFF ? fmt::format("\\x{:02X}", static_cast<unsigned>(c))
                           : fmt::format("\\u{:04X}", static_cast<unsigned>(c));
          break;
        case CharKind::plain:
          out.append(value.substr(i, d.len));
          break;
      }
    }
    i += d.len;
  }
  out.push_back('"');
  return out;
}

std::string yaml_text(std::string_view value) {
  const bool plain = !value.empty() && !breaks_line(value) && value.find('\t') == std::string_view::npos &&
                     trim(value).size() == value.size() &&
                     std::string_view("-?:,[]{}#&*!|>'\"%@`").find(value.front()) == std::string_view::npos &&
                     value.find(": ") == std::string_view::npos && value.find(" #") == std::string_view::npos &&
                     !value.ends_with(':') && !looks_like_other_scalar(value);
  return plain ? std::string(value) : yaml_quote(value);
}

std::string yaml_line_value(std::string_view value) {
  // A "#" that would begin a comment would cut the value when read back.
  const bool comment = without_yaml_comment(value).size() != trim(value).size();
  return breaks_line(value) || opens_quote(value) || comment ? yaml_quote(value) : std::string(value);
}

std::optional<std::string> set_frontmatter_paused(std::string_view text, bool paused, std::string_view at) {
  auto frame = base::frame_note(text);
  if (!frame) return std::nullopt;
  const std::string_view frontmatter = text.substr(frame->block_begin, frame->block_end - frame->block_begin);
  const std::string_view tail = text.substr(frame->block_end);  // the closing line and the body
  std::string out = "---\n";
  for (std::string_view line : frontmatter_lines(frontmatter)) {
    const std::string_view name = trim_end(line.substr(0, line.find(':')));
    if (name == "paused" || name == "paused_at") continue;
    out.append(line).push_back('\n');
  }
  if (paused) out += "paused: true\npaused_at: " + yaml_text(at) + "\n";
  out += tail;
  return out;
}

bool frontmatter_is_paused(std::string_view text) {
  const auto value = frontmatter_field(text, "paused");
  if (!value) return false;
  const std::string_view v = trim(*value);
  return v == "true" || v == "yes";
}

std::optional<std::string> frontmatter_paused_at(std::string_view text) {
  return frontmatter_is_paused(text) ? frontmatter_field(text, "paused_at") : std::nullopt;
}

bool claim_is_open(std::optional<std::string_view> claim, std::optional<std::string_view> closed,
                   std::string_view holder) {
  return claim && (!closed || trim(*closed).empty()) && trim(*claim) == holder;
}

}  // namespace qm::decisions
