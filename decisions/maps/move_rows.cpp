#include "decisions/maps/move_rows.h"

#include <fmt/format.h>

#include "codec/codec.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/language.h"
#include "decisions/maps/round_status.h"
#include "decisions/text_rules.h"

namespace qm::decisions::maps {

namespace {

constexpr std::size_t kMostLabelChars = 32;

std::string_view trim_link_marks(std::string_view text) {
  auto edge = [](char c) { return c == ' ' || c == '\t' || c == '<' || c == '>'; };
  while (!text.empty() && edge(text.front())) text.remove_prefix(1);
  while (!text.empty() && edge(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::string> link_host(std::string_view text) {
  std::string_view rest;
  if (text.starts_with("https://"))
    rest = text.substr(8);
  else if (text.starts_with("http://"))
    rest = text.substr(7);
  else
    return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  rest = rest.substr(0, rest.find(':'));
  if (rest.starts_with("www.")) rest.remove_prefix(4);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

std::string first_char_of(std::string_view word) {
  return std::string(word.substr(0, base::decode_utf8_at(word, 0).len));
}

}  // namespace

std::string ring_name(const std::vector<Ring>& rings, std::int64_t id) {
  for (const Ring& r : rings) {
    if (r.index == id) return r.name;
  }
  return fmt::format("Ring {}", id);
}

std::string ring_change_text(const Move& move, const std::vector<Ring>& rings, const TextLocale& locale) {
  const std::string from = move.from ? ring_name(rings, *move.from) : ui_word("map", "ring_new", {}, locale);
  return from + " \u2192 " + ring_name(rings, move.to);
}

std::string move_source_label(std::string_view kind, std::string_view source) {
  std::string label;
  if (kind == "photo") {
    label = "photo";
  } else {
    const std::string_view trimmed = trim_link_marks(source);
    if (auto host = link_host(trimmed)) {
      label = std::move(*host);
    } else {
      label = fmt::format("{} {}", kind, trimmed.substr(0, trimmed.find('@')));
    }
  }
  if (base::utf8_length(label) > kMostLabelChars) {
    label = std::string(base::utf8_prefix(label, kMostLabelChars - 1)) + "\u2026";
  }
  return label;
}

MoveRow move_row(const Move& move, const std::vector<Ring>& rings, std::string_view today, const TextLocale& locale) {
  MoveRow row;
  row.slug = move.slug;
  row.name = move.name;
  std::string initials;
  int taken = 0;
  for (std::string_view word : split_on(move.name, ' ')) {
    if (word.empty()) continue;
    if (taken++ == 2) break;
    initials += first_char_of(word);
  }
  row.initials = base::unicode_upper(initials);
  row.change = ring_change_text(move, rings, locale);
  row.inward = move.from.value_or(0) < move.to;
  if (move.because) {
    const LogLine& seen = *move.because;
    row.because = seen.what.ends_with('.') ? seen.what : seen.what + ".";
    row.cite =
        move_source_label(seen.source.scheme, seen.source.reference) + " \u00b7 " + short_date_label(seen.date, today);
  }
  return row;
}

std::vector<RingPathEntry> ring_path(const std::vector<Ring>& rings, std::int64_t current) {
  std::vector<RingPathEntry> path;
  for (const Ring& r : rings) path.push_back({r.name, r.index == current, r.index > current});
  return path;
}

std::string ring_path_json(const std::vector<RingPathEntry>& path) { return codec::to_json_text(path); }

}  // namespace qm::decisions::maps
