#include "decisions/setup_card.h"

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/card_fields.h"
#include "decisions/card_frontmatter.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

std::string_view strip_line_feeds(std::string_view text) {
  while (text.starts_with('\n')) text.remove_prefix(1);
  while (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

std::string canonical(std::string_view frontmatter, std::string_view body) {
  while (body.starts_with('\n')) body.remove_prefix(1);
  return "---\n" + std::string(strip_line_feeds(frontmatter)) + "\n---\n\n" + std::string(body);
}

}  // namespace

std::optional<std::string> setup_card_answer_clip(std::string_view card) { return read_card_fields(card).answer_clip; }

std::optional<std::string> normalise_card_layout(std::string_view card) {
  const auto parts = split_card_frontmatter(card);
  if (!parts) return std::nullopt;
  return canonical(parts->frontmatter, parts->body);
}

std::optional<std::string> set_setup_card_answer_clip(std::string_view card, std::string_view clip_path) {
  std::vector<FieldUpdate> updates{{"answer_clip", yaml_quote(clip_path)}};
  if (read_card_fields(card).status == "open") updates.emplace_back("answer_pending", "spoken");
  const auto updated = set_frontmatter_fields(card, updates);
  if (!updated) return std::nullopt;
  return normalise_card_layout(*updated);
}

std::optional<std::string> remove_frontmatter_keys(std::string_view card, const std::vector<std::string>& keys) {
  const auto parts = split_card_frontmatter(card);
  if (!parts) return std::nullopt;
  const auto lines = split_lines(parts->frontmatter);
  std::vector<std::string> kept;
  for (size_t i = 0; i < lines.size();) {
    const auto key = frontmatter_line_key(lines[i]);
    const size_t end = key ? frontmatter_value_end(lines, i) : i + 1;
    if (!key || std::find(keys.begin(), keys.end(), *key) == keys.end()) {
      for (size_t j = i; j < end; ++j) kept.emplace_back(lines[j]);
    }
    i = end;
  }
  return canonical(join(kept, "\n"), parts->body);
}

std::optional<std::string> clear_setup_card_answer_clip(std::string_view card) {
  return remove_frontmatter_keys(card, {"answer_clip", "answer_pending"});
}

std::string join_answers(std::optional<std::string_view> previous, std::string_view next) {
  const std::string_view n = base::trim(next);
  const std::string_view p = previous ? base::trim(*previous) : std::string_view();
  if (p.empty()) return std::string(n);
  if (n.empty()) return std::string(p);
  return std::string(p) + "\n\n" + std::string(n);
}

std::optional<std::string> existing_card_answer(std::string_view card) {
  const size_t first_nl = card.find('\n');
  if (first_nl == std::string_view::npos) return std::nullopt;
  bool answered = false;
  for (std::string_view line : split_lines(card.substr(first_nl + 1))) {
    if (base::trim(line) == "---") return std::nullopt;
    if (line.starts_with("status:")) {
      std::string_view v = base::trim(line.substr(7));
      while (v.starts_with('"')) v.remove_prefix(1);
      while (v.ends_with('"')) v.remove_suffix(1);
      answered = v == "answered";
      break;
    }
  }
  if (!answered) return std::nullopt;
  const std::string lower = base::ascii_lower(card);
  const size_t heading = lower.find("## answer");
  if (heading == std::string::npos) return std::nullopt;
  const size_t line_end = card.find('\n', heading);
  if (line_end == std::string_view::npos) return std::nullopt;
  const std::string_view answer = base::trim(card.substr(line_end + 1));
  if (answer.empty()) return std::nullopt;
  return std::string(answer);
}

std::optional<std::string> answer_setup_card_from_recording(std::string_view card, std::string_view transcript,
                                                            std::string_view answered_at) {
  const std::string_view words = base::trim(transcript);
  if (words.empty()) return std::nullopt;
  auto text = remove_frontmatter_keys(card, {"answer_clip", "answer_pending"});
  if (!text) return std::nullopt;
  text = set_frontmatter_fields(*text, {{"answered_via", "recording"}});
  if (!text) return std::nullopt;
  text = normalise_card_layout(*text);
  if (!text) return std::nullopt;

  if (read_card_fields(*text).status == "answered") {
    const std::string answer = join_answers(existing_card_answer(*text), words);
    const size_t heading = text->find("## Answer");
    if (heading == std::string::npos) return std::nullopt;
    const size_t line_end = text->find('\n', heading);
    std::string cut = line_end == std::string::npos ? *text : text->substr(0, line_end);
    return cut + "\n\n" + answer + "\n";
  }
  text = remove_frontmatter_keys(*text, {"note"});
  if (!text) return std::nullopt;
  text = set_frontmatter_fields(
      *text, {{"status", "answered"}, {"answered_at", yaml_text(answered_at)}, {"answered_by", "user"}});
  if (!text) return std::nullopt;
  text = normalise_card_layout(*text);
  if (!text) return std::nullopt;
  return std::string(base::trim_end(*text)) + "\n\n## Answer\n\n" + std::string(words) + "\n";
}

}  // namespace qm::decisions
