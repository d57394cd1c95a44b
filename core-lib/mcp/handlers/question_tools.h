// The tools that answer, dismiss and list the question cards, and the card
// operations they share with the asking tool and the command line: the
// active identity's questions folder, a card found by its slug, the rule
// for acting on the person's word, and the answer written into a card.
//
//   auto folder = active_questions_dir(server);             // created when missing
//   auto card = find_question_file(server, "q-20260304-was-the-charge");
//   write_question_answer(*card, "answered", "dreamer:weekly", now, "Yes", section);
//
// Rules a caller must know:
// - A tool's answer is recorded as given by the agent: `answered_by` names
//   the agent ("claude" when it gives no name), never the person, whose
//   answers alone grant what a card asks.
// - Every card change goes through the one card writer (a temporary file
//   and a rename under the folder's lock), never in place.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_questions.h"

namespace qm::mcp::handlers {

extern const std::string_view kAnswerQuestionDescription;
extern const std::string_view kDismissQuestionDescription;
extern const std::string_view kListOpenQuestionsDescription;

// <registry>/<active identity>/questions, created when missing; from the
// configuration as read now, or as the call already read it.
RpcResult<std::filesystem::path> active_questions_dir(const ToolServer& server);
RpcResult<std::filesystem::path> active_questions_dir(const ToolServer& server, const models::AppConfig& config);

// The card of a slug: its index row's file, else slug + ".md" in the
// questions folder; "Question '<slug>' not found" (-32602) when neither.
RpcResult<std::filesystem::path> find_question_file(const ToolServer& server, std::string_view slug);

// Acting on the person's word: none (the caller acts in its own name), the
// pair (who, said), or the refusal text.
struct OnWordOf {
  std::string who;
  std::string said;
};
std::variant<std::monostate, OnWordOf, std::string> check_on_word_of(const std::optional<std::string>& on_word_of,
                                                                     const std::optional<std::string>& said);

// What the person did of a card, which the tools never write over; or a
// card that is theirs alone to answer or set aside (the first question, the
// consent card), whatever its state.
enum class PersonsDecision { none, answered, set_aside, first_question, consent };

// Sets `status` (and `answered_by`, `answered_at`, `answer` when given) and
// appends the body addition after one blank line (one line feed when the
// card has no body). With `persons_vault`, a card the person answered (their
// receipt in that vault, or the `answered_via` their channel writes) or set
// aside in the app (`dismissed_by: user`), or one only they answer, read
// under the card's lock, is left as it is and `persons_decision` says which:
// what the person decided, or is asked to, is never written by a tool, nor
// (by the daemon's records) an older copy of such a card put back. A tool's
// own answer or dismissal is noted (card_outcomes.h) under the same lock, so
// that the person's channel, finding an older copy put back, takes no second
// one; a card an agent settled stays the agents' to change again.
RpcResult<void> write_question_answer(const std::filesystem::path& card, std::string_view status,
                                      const std::optional<std::string>& answered_by,
                                      const std::optional<std::string>& answered_at,
                                      const std::optional<std::string>& answer,
                                      const std::optional<std::string>& body_addition,
                                      const std::optional<std::filesystem::path>& persons_vault = std::nullopt,
                                      PersonsDecision* persons_decision = nullptr);

// Stamps (key, quoted value) lines into a card's front matter through the
// card writer; a card that cannot be read or has no front matter is left as
// it is, and nothing is reported.
void set_question_fields(const std::filesystem::path& card,
                         const std::vector<std::pair<std::string, std::string>>& fields);

ToolAnswer answer_question(const ToolServer& server, const models::AnswerQuestionParams& params);
ToolAnswer dismiss_question(const ToolServer& server, const models::DismissQuestionParams& params);
ToolAnswer list_open_questions(const ToolServer& server, const models::ListQuestionsParams& params);

}  // namespace qm::mcp::handlers
