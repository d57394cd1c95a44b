#include "core-lib/services/life/film_reviews.h"

#include <algorithm>

#include "core-lib/services/film_render/film_files.h"
#include "core-lib/services/life/life_events.h"
#include "core-lib/services/life/life_notes.h"
#include "core-lib/vault/question_cards.h"
#include "core-lib/utils/frontmatter.h"
#include "core-lib/utils/text.h"
#include "decisions/answer_section.h"
#include "decisions/text_rules.h"

namespace qm::life {

namespace fs = std::filesystem;
using codec::yaml::Value;

namespace {

struct ReviewAnswer {
  std::string answered_at;
  std::string answer;
};

// A string value as stored (tags read through); none for anything else.
std::optional<std::string> text_value(const YamlMap& map, std::string_view key) {
  const Value* v = map.find(key);
  if (v && v->kind == Value::Kind::Tagged && !v->items.empty()) v = &v->items.front();
  if (!v || v->kind != Value::Kind::String) return std::nullopt;
  return v->text;
}

std::optional<YamlMap> card_frontmatter(std::string_view text, std::string* body = nullptr) {
  auto split = utils::split_frontmatter(text);
  if (!split) return std::nullopt;
  auto parsed = codec::yaml::read_mapping(split->frontmatter);
  if (!parsed || parsed->kind != Value::Kind::Mapping) return std::nullopt;
  if (body) *body = std::move(split->body);
  return std::move(*parsed);
}

std::vector<ReviewAnswer> review_answers(const fs::path& vault_root, const fs::path& films_folder) {
  std::vector<ReviewAnswer> answers;
  const fs::path wanted = films_folder.lexically_normal();
  vault::walk_question_cards(vault_root / "Registry", {}, [&](const fs::path&, const std::string& text) {
    auto fm = card_frontmatter(text);
    if (!fm) return true;
    const auto answer = text_value(*fm, "answer");
    if (text_value(*fm, "status") != "answered" || !answer || answer->empty()) return true;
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

// The answer's first word: up to white space, a comma, a colon or a middle dot.
std::string_view first_token(std::string_view answer) {
  answer = utils::trim(answer);
  for (std::size_t i = 0; i < answer.size(); ++i) {
    const char c = answer[i];
    if (c == ' ' || (c >= '\t' && c <= '\r') || c == ',' || c == ':') return answer.substr(0, i);
    const std::string_view rest = answer.substr(i);
    for (std::string_view stop : {"\u00b7", "\u00a0", "\u0085", "\u1680", "\u2028", "\u2029", "\u202f", "\u205f",
                                  "\u3000"})
      if (rest.starts_with(stop)) return answer.substr(0, i);
    if (rest.size() >= 3 && rest.starts_with("\xe2\x80") && static_cast<unsigned char>(rest[2]) >= 0x80 &&
        static_cast<unsigned char>(rest[2]) <= 0x8a)
      return answer.substr(0, i);  // U+2000 to U+200A
  }
  return answer;
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<models::FilmSetView> build_film_set_view(const fs::path& vault_root, std::string_view period,
                                                     const std::vector<std::string>& events,
                                                     std::vector<FilmSetEntry> entries) {
  std::vector<models::FilmSetView> views;
  for (FilmSetEntry& entry : entries) {
    const models::FilmSet& set = entry.set;
    const bool of_event = set.event && std::ranges::find(events, *set.event) != events.end();
    if (set.period != period && !of_event) continue;
    const fs::path folder = entry.file.has_parent_path() ? entry.file.parent_path() : vault_root;
    std::map<std::string, std::string> kept = set.kept;
    for (const ReviewAnswer& answer : review_answers(vault_root, folder)) {
      const std::string_view token = first_token(answer.answer);
      const auto film = std::ranges::find_if(set.films, [&](const models::Film& f) { return same_letters(f.id, token); });
      if (film == set.films.end()) continue;
      kept.try_emplace(film->audience.empty() ? "everyone" : film->audience, film->id);
    }
    models::FilmSetView view;
    view.set = film::vault_display_path(vault_root, entry.file);
    view.studio = entry.studio;
    view.period = set.period;
    view.event = set.event;
    view.title = set.title;
    for (const models::Film& f : set.films) view.films.push_back(build_film_view(f, folder, kept, vault_root));
    views.push_back(std::move(view));
  }
  return views;
}

std::string answer_section_text(std::string_view body) { return decisions::answer_section(body); }

std::optional<std::string> read_answered_card(const std::vector<services::CardText>& cards,
                                              std::string_view slug) {
  for (const auto& [name, text] : cards) {
    if (name != slug) continue;
    std::string body;
    auto fm = card_frontmatter(text, &body);
    if (!fm) continue;
    const bool answered = text_value(*fm, "status") == "answered";
    const std::string by(utils::trim(text_value(*fm, "answered_by").value_or("")));
    const bool by_person = by.empty() || by == "user";
    const auto stored = text_value(*fm, "answer");
    const std::string answer = stored && !utils::trim(*stored).empty() ? *stored : answer_section_text(body);
    const auto off = text_value(*fm, "off_reasons");
    if (off && !off->empty()) continue;
    if (answer.starts_with("Something's off")) continue;
    if (!answered || !by_person || utils::trim(answer).empty()) continue;
    return answer;
  }
  return std::nullopt;
}

}  // namespace qm::life
