#include "decisions/card_fields.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/frontmatter.h"
#include "base/text.h"
#include "decisions/question_reading.h"
#include "decisions/card_frontmatter.h"

namespace qm::decisions {
namespace {

using Field = std::optional<std::string> CardFields::*;

// Each field of the record with the key it is read from.
constexpr std::pair<std::string_view, Field> kFields[] = {
    {"slug", &CardFields::slug},
    {"kind", &CardFields::kind},
    {"question", &CardFields::question},
    {"context", &CardFields::context},
    {"note", &CardFields::note},
    {"suggested_actions", &CardFields::suggested_actions},
    {"answer", &CardFields::answer},
    {"answered_by", &CardFields::answered_by},
    {"answered_at", &CardFields::answered_at},
    {"answered_via", &CardFields::answered_via},
    {kAnswerToConfirmKey, &CardFields::answer_needs_confirming},
    {kAnswerWriterKey, &CardFields::answer_written_by},
    {"round_permission", &CardFields::round_permission},
    {"round_permission_outcome", &CardFields::round_permission_outcome},
    {"leaving_send", &CardFields::leaving_send},
    {"leaving_sha256", &CardFields::leaving_sha256},
    {"leaving_outcome", &CardFields::leaving_outcome},
    {"accept_answer", &CardFields::accept_answer},
    {"consent_recorded", &CardFields::consent_recorded},
    {"asked_by", &CardFields::asked_by},
    {"asked_at", &CardFields::asked_at},
    {"period", &CardFields::period},
    {"books", &CardFields::books},
    {"studio", &CardFields::studio},
    {"workstream", &CardFields::workstream},
    {"list", &CardFields::list},
    {"review", &CardFields::review},
    {"picked_up_at", &CardFields::picked_up_at},
    {"picked_up_by", &CardFields::picked_up_by},
    {"typing_into", &CardFields::typing_into},
    {"taken_by_run", &CardFields::taken_by_run},
    {"taken_on", &CardFields::taken_on},
    {"run_ended_at", &CardFields::run_ended_at},
    {"seen_at_completion", &CardFields::seen_at_completion},
    {"recovery_attempts", &CardFields::recovery_attempts},
    {"recovery_gave_up_at", &CardFields::recovery_gave_up_at},
    {"entity_type", &CardFields::entity_type},
    {"about", &CardFields::about},
    {"dismissed_at", &CardFields::dismissed_at},
    {"answer_clip", &CardFields::answer_clip},
    {"off_reasons", &CardFields::off_reasons},
    {"off_at", &CardFields::off_at},
    {"off_comment", &CardFields::off_comment},
    {"off_quote", &CardFields::off_quote},
};
constexpr size_t kFieldCount = std::size(kFields);

// The keys the raised time is read from, the first the card says winning;
// `asked_at` is also a field of its own.
constexpr std::string_view kCreatedKeys[] = {"created_at", "created"};

constexpr auto kKeys = [] {
  std::array<std::string_view, kFieldCount + std::size(kCreatedKeys)> keys{};
  for (size_t i = 0; i < kFieldCount; ++i) keys[i] = kFields[i].first;
  for (size_t i = 0; i < std::size(kCreatedKeys); ++i) keys[kFieldCount + i] = kCreatedKeys[i];
  return keys;
}();

}  // namespace

namespace {

using FoundLines = std::array<std::optional<std::string_view>, kKeys.size()>;

// The fields of the key lines `found` with the status `status` the shared
// reader gave.
CardFields card_fields_of(const FoundLines& found, std::optional<std::string> status) {
  const auto value = [&](size_t n) { return found[n] ? frontmatter_line_value(*found[n]) : std::nullopt; };
  CardFields card;
  for (size_t i = 0; i < kFieldCount; ++i) card.*kFields[i].second = value(i);
  // Whether a card is open is the shared question-card reader's to say, for
  // every program and every reader alike; an empty status is none.
  if (status && !status->empty()) card.status = std::move(status);
  if (card.asked_at) {
    card.created = *card.asked_at;
  } else {
    for (size_t n = kFieldCount; n < kKeys.size(); ++n) {
      if (auto raised = value(n)) {
        card.created = std::move(*raised);
        break;
      }
    }
  }
  return card;
}

CardFields card_fields_with(std::string_view text, std::optional<std::string> status) {
  FoundLines found{};
  frontmatter_key_lines(text, kKeys, found);
  return card_fields_of(found, std::move(status));
}

}  // namespace

CardFields read_card_fields(std::string_view text) { return card_fields_with(text, question_card_status(text)); }

CardFields read_card_fields(std::string_view text, const desk::QuestionCard& read) {
  // The reader's status is its scalar reading, empty when the key has no
  // line: the same that an empty reading gives here.
  return card_fields_with(text, read.status);
}

std::optional<QuestionCardReading> read_question_card_whole(std::string_view text) {
  const auto question = question_card_block(text);
  if (!question) return std::nullopt;
  const auto frame = base::frame_note(text);
  // Where both readers' blocks hold the same lines (the opening line one
  // "---", and the first line that starts with "---" the closing one), one
  // walk serves both; the question reader's part of the opening line holds
  // at most blanks, which no reader takes for a key.
  const size_t question_begin = static_cast<size_t>(question->data() - text.data());
  if (!frame || question_begin + question->size() + 1 != frame->block_end) {
    auto card = parse_question_card(text);
    if (!card) return std::nullopt;
    CardFields fields = read_card_fields(text, *card);
    return QuestionCardReading{std::move(*card), std::move(fields), question_card_names_question(text)};
  }
  QuestionCardLines card_lines;
  FoundLines found{};
  FrontmatterKeyLines field_lines(kKeys, found);
  const std::string_view block = text.substr(frame->block_begin, frame->block_end - frame->block_begin);
  for (size_t start = 0; start < block.size();) {
    const size_t end = block.find('\n', start);  // the block ends with a line end
    std::string_view line = block.substr(start, end - start);
    card_lines.line(line);
    if (line.ends_with('\r')) line.remove_suffix(1);
    field_lines.line(line);
    start = end + 1;
  }
  auto card = card_lines.card();
  if (!card) return std::nullopt;
  CardFields fields = card_fields_of(found, card->status);
  return QuestionCardReading{std::move(*card), std::move(fields), card_lines.names_question()};
}

Result<void> check_answer_taken(std::string_view card, const std::vector<FieldUpdate>& updates) {
  const auto alone = set_frontmatter_fields("---\nentity_type: question\n---\n", updates);
  const CardFields wanted = alone ? read_card_fields(*alone) : CardFields{};
  const CardFields got = read_card_fields(card);
  const bool sets_answer =
      std::any_of(updates.begin(), updates.end(), [](const FieldUpdate& u) { return u.first == "answer"; });
  // The window and the daemon's index take a card's status through the
  // question-card reader both programs share: it must read the new status
  // too, or the card would still show as it was.
  const bool shared_reads_it = !wanted.status || question_card_scalar(card, "status") == wanted.status;
  if (got.status == wanted.status && shared_reads_it && (!sets_answer || got.answer == wanted.answer)) return {};
  if (auto fault = frontmatter_fault(card)) return fail(fault_text(*fault));
  return fail(fmt::format("it does not read back as {} once written", wanted.status.value_or("answered")));
}

bool answer_applied_once(const CardFields& card) {
  return card.round_permission_outcome || card.consent_recorded || card.leaving_outcome;
}

std::optional<std::string> trimmed_unless_blank(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view t = base::trim(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace qm::decisions
