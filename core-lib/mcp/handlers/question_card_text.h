// The pieces the question-card tools compose cards from and check them with:
// the quoted value form, the file stem and its unique choice, lines placed
// under `asked_at`, the summaries of recent cards and the comparisons made
// against them, and the texts a refusal quotes.
//
//   std::string stem = question_file_stem("Was the €29.99 charge business?", "2026-03-04T10:20:30+00:00");
//   // "q-20260304-was-the-29-99-charge-business"
//   std::string slug = unique_question_stem(folder, stem);        // "...-2" when taken
//   text = insert_after_asked_at(text, "sector", "organic");
//
// All of these are plain functions: unreadable folders and cards count as
// empty, never as failures.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/models/tool_params_questions.h"

namespace qm::mcp::handlers {

// The longest question a card holds, in characters.
inline constexpr std::size_t kQuestionLimit = 100;

// In double quotes: backslash doubled, double quote escaped, carriage
// return dropped, line feed as \n and tab as \t.
std::string yaml_escape_question_value(std::string_view value);

// The refusal of a one-line field an agent gave that holds a C0 or C1
// control character (line breaks aside, which are refused as a second
// line), or none. The field is shown to the person as it is, in the card's
// body and in the listings read in a terminal, where such a character acts
// as a command (ESC starts an escape sequence) rather than text.
std::optional<std::string> control_character_refusal(std::string_view key, std::string_view value);

// One character's folded text (ß -> ss, ä -> ae, é -> e, ...); others unchanged.
std::string fold_letter(char32_t c);

// "q-" + the date's eight digits + "-" + the first six folded ASCII words of
// the title joined by "-" (the current milliseconds when no word remains).
std::string question_file_stem(std::string_view title, std::string_view date);

// The stem when no entry named stem + ".md" exists in the folder, else the
// first free of stem-2, stem-3, ...
std::string unique_question_stem(const std::filesystem::path& folder, std::string_view stem);

// The text with "key: value" placed on its own line directly under the
// first "asked_at: " line; unchanged for no value or no such line.
std::string insert_after_asked_at(std::string text, std::string_view key, const std::optional<std::string>& value);

// A checked value: the value (none when absent) or the refusal text.
struct CardValueCheck {
  std::optional<std::string> value;
  std::optional<std::string> refusal;
};

// The trimmed kind when it is one of the card kinds; none for no kind.
CardValueCheck check_card_kind(const std::optional<std::string>& kind);

// The on-disk form of the suggested actions ("A | B => b"); none for no
// actions.
CardValueCheck check_suggested_actions(const std::vector<models::SuggestedActionParam>& actions);

// A card as the shared question-card reader reads it (the one the window,
// its inbox and the daemon's index read cards with), so that a card is open
// here exactly when the person sees it waiting.
struct QuestionCardSummary {
  std::filesystem::path path;
  std::string slug;  // the card's, else the file's name without ".md"
  std::string question;
  std::string status;
  std::optional<std::string> period;  // absent when empty
  std::optional<std::string> answer;  // absent when empty
  bool open = false;                  // listed as waiting (question_card_is_listed_open)
};

// None when the file cannot be read, has no front matter or no question.
std::optional<QuestionCardSummary> read_question_summary(const std::filesystem::path& card);
// The same of a card's text, read from `card`.
std::optional<QuestionCardSummary> question_summary_of(std::string_view text, const std::filesystem::path& card);
// The newest (by modification time) at most 200 ".md" cards of the folder.
std::vector<QuestionCardSummary> recent_question_cards(const std::filesystem::path& folder);

// The distinct lower-cased words of a text (cut at every character that is
// neither alphabetic nor numeric).
std::vector<std::string> question_word_set(std::string_view text);

struct DuplicateQuestion {
  QuestionCardSummary card;
};
struct SimilarQuestion {
  QuestionCardSummary card;
};
using SimilarityFinding = std::variant<std::monostate, DuplicateQuestion, SimilarQuestion>;
SimilarityFinding find_similar_question(std::string_view question, const std::optional<std::string>& period,
                                        const std::vector<QuestionCardSummary>& candidates);

// The open card of `cards` that the question or note names (its slug, or
// the first 24 characters of its question, compared in lower case).
std::optional<QuestionCardSummary> open_card_pointed_at(std::string_view question,
                                                        const std::optional<std::string>& note,
                                                        const std::vector<QuestionCardSummary>& cards);

// Why a note needs a review page (it holds a Markdown table, or runs past
// 1600 characters) when none is given; none when it does not.
std::optional<std::string> note_needs_review_page(const std::optional<std::string>& note, bool has_review);

// Parameters a model closed with the wrong tag arrive inside `context` as
// `<parameter name="x">value` blocks; this splits them out.
struct SwallowedRepair {
  std::optional<std::string> context;
  std::optional<std::string> note;
  std::optional<std::string> suggested_actions;
  std::vector<std::string> changed;
  std::vector<std::pair<std::string, std::string>> others;
};
SwallowedRepair repair_swallowed_parameters(const std::optional<std::string>& context,
                                            const std::optional<std::string>& note, bool has_actions);
// A JSON array of {label, answer} objects; none when the text is not one.
std::optional<std::vector<models::SuggestedActionParam>> parse_swallowed_actions(std::string_view text);

// The newest open chores card of the folder whose `books` matches (trimmed,
// empty counts as absent): its path, slug and `asked_at`.
struct ChoresCard {
  std::filesystem::path path;
  std::string slug;
  std::optional<std::string> asked_at;
};
std::optional<ChoresCard> latest_open_chores_card(const std::filesystem::path& folder,
                                                  const std::optional<std::string>& books);

// 1 to 64 characters of a-z, 0-9 and "-", without "-" at either end or "--".
bool valid_slug_as_is(std::string_view text);

// A reviewed file that is copy (a map's campaign or draft, a studio's work
// unless its charter makes software or memories, or it is Strategy's) must
// carry its brief, and every `from_the_person` reference must be a card the
// person answered or an existing file. Yes when the file was checked as
// copy, no when there was nothing to check, or the refusal text.
std::variant<bool, std::string> check_person_words(const std::filesystem::path& vault,
                                                   const std::filesystem::path& questions,
                                                   const std::filesystem::path& file);

}  // namespace qm::mcp::handlers
