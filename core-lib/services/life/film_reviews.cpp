#include "core-lib/services/life/film_reviews.h"

#include <algorithm>

#include "core-lib/services/film_render/film_files.h"
#include "core-lib/services/life/life_events.h"
#include "core-lib/services/life/life_notes.h"
#include "core-lib/vault/question_cards.h"
#include "base/frontmatter.h"
#include "base/text.h"
#include "decisions/answer_section.h"
#include "decisions/question_reading.h"
#include "decisions/text_rules.h"

namespace qm::life {

namespace fs = std::filesystem;
using codec::yaml::Value;

namespace {

// A string value as stored (tags read through); none for anything else.
std::optional<std::string> text_value(const YamlMap& map, std::string_view key) {
  const Value* v = map.find(key);
  if (v && v->kind == Value::Kind::Tagged && !v->items.empty()) v = &v->items.front();
  if (!v || v->kind != Value::Kind::String) return std::nullopt;
  return v->text;
}

std::optional<YamlMap> card_frontmatter(std::string_view text, std::string* body = nullptr) {
  auto split = base::split_frontmatter(text);
  if (!split) return std::nullopt;
  auto parsed = codec::yaml::read_mapping(split->frontmatter);
  if (!parsed || parsed->kind != Value::Kind::Mapping) return std::nullopt;
  if (body) *body = std::move(split->body);
  return std::move(*parsed);
}

}  // namespace

std::vector<ReviewAnswer> review_answers(const fs::path& vault_root, const fs::path& films_folder) {
  std::vector<ReviewAnswer> answers;
  const fs::path wanted = films_folder.lexically_normal();
  vault::walk_question_cards(vault_root / "Registry", {}, [&](const fs::path&, const std::string& text) {
    auto fm = card_frontmatter(text);
    if (!fm) return true;
    const auto answer = text_value(*fm, "answer");
    if (decisions::question_card_status(text) != "answered" || !answer || answer->empty()) return true;
    const fs::path review(text_value(*fm, "review").value_or(""));
    const fs::path full = review.is_absolute() ? review : vault_root / review;
    if (full.lexically_normal().parent_path() != wanted) return true;
    answers.push_back({text_value(*fm, "answered_at").value_or(""), *answer});
    return true;
  });
  std::ranges::sort(answers, [](const ReviewAnswer& a, const ReviewAnswer& b) {
    return std::tie(a.answered_at, a.answer) < std::tie(b.answered_at, b.answer);
  });
  return answers;
}

std::string answer_section_text(std::string_view body) { return decisions::answer_section(body); }

std::optional<std::string> read_answered_card(const std::vector<services::CardText>& cards, std::string_view slug) {
  for (const auto& [name, text] : cards) {
    if (name != slug) continue;
    std::string body;
    auto fm = card_frontmatter(text, &body);
    if (!fm) continue;
    const bool answered = decisions::question_card_status(text) == "answered";
    const std::string by(base::trim(text_value(*fm, "answered_by").value_or("")));
    const bool by_person = by.empty() || by == "user";
    const auto stored = text_value(*fm, "answer");
    const std::string answer = stored && !base::trim(*stored).empty() ? *stored : answer_section_text(body);
    const auto off = text_value(*fm, "off_reasons");
    if (off && !off->empty()) continue;
    if (answer.starts_with("Something's off")) continue;
    if (!answered || !by_person || base::trim(answer).empty()) continue;
    return answer;
  }
  return std::nullopt;
}

}  // namespace qm::life
