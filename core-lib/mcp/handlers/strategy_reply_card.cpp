#include "core-lib/mcp/handlers/strategy_reply_card.h"

#include <system_error>

#include "core-lib/services/card_outcomes.h"
#include "core-lib/mcp/handlers/question_card_text.h"
#include "core-lib/mcp/handlers/support.h"
#include "core-lib/services/studios/strategy_replies.h"
#include "base/text.h"
#include "decisions/card_file.h"
#include "decisions/lwf_review/lwf_review.h"
#include "decisions/question_card.h"
#include "platform/kept_folders.h"

namespace qm::mcp::handlers {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kShortenedTo = 98;

// The message as one short question line: whole when it fits, else cut at
// the last space of its first 98 characters and closed with "…".
std::string reply_question(const std::string& collapsed) {
  if (base::utf8_length(collapsed) <= kQuestionLimit) return collapsed;
  std::string_view head = base::utf8_prefix(collapsed, kShortenedTo);
  if (const std::size_t space = head.rfind(' '); space != std::string_view::npos) head = head.substr(0, space);
  return std::string(base::trim_end(head)) + "\u2026";
}

}  // namespace

Result<std::string> write_strategy_reply_card(const fs::path& vault, const fs::path& questions,
                                              std::string_view message) {
  const std::string collapsed = decisions::review::collapse_whitespace(message);
  const std::string question = reply_question(collapsed);
  const std::string asked_at = timestamp_now();
  const std::string slug = unique_question_stem(questions, question_file_stem(question, asked_at));

  decisions::QuestionCard card;
  card.slug = slug;
  card.question = question;
  card.status = "open";
  card.asked_by = "dreamer:studio";
  card.asked_at = asked_at;
  card.urgency = "low";
  card.context = "Sent by the app: Strategy's talk ended without a reply card (studios::missing_reply).";
  if (question != collapsed) card.note = collapsed;
  card.kind = "judgment";
  card.suggested_actions = "Got it | Tell me more";
  const std::string text =
      insert_after_asked_at(decisions::render_question_markdown(card), "studio", std::string("strategy"));

  if (auto made = platform::make_folders(questions); !made) return fail(made.error().display());
  services::note_card_asked(vault, slug, asked_at);
  if (auto written = decisions::write_card_file(questions / (slug + ".md"), std::nullopt, text); !written)
    return fail(written.error().message());
  // The card is the reply; a last-reply note that cannot be written only
  // leaves Home's row on the older reply.
  (void)services::write_studio_last_reply(vault, "strategy", asked_at, slug, question);
  return slug;
}

}  // namespace qm::mcp::handlers
