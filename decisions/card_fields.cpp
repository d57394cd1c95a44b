#include "decisions/card_fields.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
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

// The raised time of a card whose `asked_at` reads as `asked_at`: that, else
// the first of kCreatedKeys whose line `value` reads (from its index among
// them); empty when it says none of them.
template <class Value>
std::string created_of(std::optional<std::string> asked_at, Value value) {
  if (asked_at) return std::move(*asked_at);
  for (size_t n = 0; n < std::size(kCreatedKeys); ++n)
    if (auto raised = value(n)) return std::move(*raised);
  return {};
}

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
  card.created = created_of(card.asked_at, [&](size_t n) { return value(kFieldCount + n); });
  return card;
}

CardFields card_fields_with(std::string_view text, std::optional<std::string> status) {
  FoundLines found{};
  frontmatter_key_lines(text, kKeys, found);
  return card_fields_of(found, std::move(status));
}

// The shown fields, each with its field of the whole record; `asked_at` is
// read for the raised time alone.
using ShownField = std::optional<std::string> CardShownFields::*;
constexpr std::pair<Field, ShownField> kShown[] = {
    {&CardFields::slug, &CardShownFields::slug},
    {&CardFields::kind, &CardShownFields::kind},
    {&CardFields::question, &CardShownFields::question},
    {&CardFields::context, &CardShownFields::context},
    {&CardFields::note, &CardShownFields::note},
    {&CardFields::suggested_actions, &CardShownFields::suggested_actions},
    {&CardFields::round_permission, &CardShownFields::round_permission},
    {&CardFields::leaving_send, &CardShownFields::leaving_send},
    {&CardFields::leaving_sha256, &CardShownFields::leaving_sha256},
    {&CardFields::accept_answer, &CardShownFields::accept_answer},
    {&CardFields::asked_by, &CardShownFields::asked_by},
};

// The keys of the shown fields, in kShown's order, then asked_at and
// kCreatedKeys: read from the record's own table, so that each field is
// read from the key the record reads it from.
constexpr auto kShownKeys = [] {
  std::array<std::string_view, std::size(kShown) + 1 + std::size(kCreatedKeys)> keys{};
  const auto key_of = [](Field field) {
    for (const auto& [key, f] : kFields)
      if (f == field) return key;
    return std::string_view();
  };
  for (size_t i = 0; i < std::size(kShown); ++i) keys[i] = key_of(kShown[i].first);
  keys[std::size(kShown)] = key_of(&CardFields::asked_at);
  for (size_t i = 0; i < std::size(kCreatedKeys); ++i) keys[std::size(kShown) + 1 + i] = kCreatedKeys[i];
  return keys;
}();
constexpr size_t kShownAskedAt = std::size(kShown);

using ShownLines = std::array<std::optional<std::string_view>, kShownKeys.size()>;

// Every key the one walk over a card reads, each with where the question
// reader keeps it and where the shown fields do (-1: not there): one lookup
// of a line's key serves both.
struct WholeKey {
  std::string_view key;
  int question = -1;
  int shown = -1;
};
constexpr size_t kWholeKeyCount = [] {
  const auto& question = QuestionCardLines::kKeyNames;
  size_t count = question.size();
  for (std::string_view key : kShownKeys)
    if (std::find(question.begin(), question.end(), key) == question.end()) ++count;
  return count;
}();
constexpr auto kWholeKeys = [] {
  std::array<WholeKey, kWholeKeyCount> keys{};
  size_t count = 0;
  for (const std::string_view key : QuestionCardLines::kKeyNames) {
    keys[count].key = key;
    keys[count].question = static_cast<int>(count);
    ++count;
  }
  for (size_t n = 0; n < kShownKeys.size(); ++n) {
    size_t at = 0;
    while (at < count && keys[at].key != kShownKeys[n]) ++at;
    if (at == count) keys[count++].key = kShownKeys[n];
    keys[at].shown = static_cast<int>(n);
  }
  return keys;
}();
constexpr auto kWholeKeyNames = [] {
  std::array<std::string_view, kWholeKeyCount> names{};
  for (size_t n = 0; n < kWholeKeyCount; ++n) names[n] = kWholeKeys[n].key;
  return names;
}();
constexpr FrontmatterKeyLines::Index kWholeIndex{kWholeKeyNames};
static_assert(kWholeKeyCount <= FrontmatterKeyLines::Index::kIndexed);

// Both readings of a card's block a line at a time, each line's key found
// once: the question reader's (QuestionCardLines: its line's first colon,
// then ": ", whatever came before, every line) and the shown fields'
// (FrontmatterKeyLines: the first key line of each key, lines that go on a
// value passed over), each by its own rule.
class WholeCardLines {
 public:
  explicit WholeCardLines(ShownLines& shown) : shown_(shown) {}
  // A line of the block, without its line feed.
  void line(std::string_view line) {
    // The shown fields' reader takes a line less one carriage return; the
    // question reader less every one.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const bool goes_on = frontmatter_goes_on(going_on_, line);
    std::string_view bare = line;
    while (bare.ends_with('\r')) bare.remove_suffix(1);
    const size_t colon = bare.find(':');
    if (colon == std::string_view::npos || colon == 0) return;
    const std::string_view key = bare.substr(0, colon);
    const WholeKey* found = nullptr;
    for (std::uint64_t at = kWholeIndex.maybe(key); at != 0; at &= at - 1) {
      const WholeKey& candidate = kWholeKeys[static_cast<size_t>(std::countr_zero(at))];
      if (candidate.key == key) {
        found = &candidate;
        break;
      }
    }
    if (found && found->question >= 0 && colon + 1 < bare.size() && bare[colon + 1] == ' ')
      card.take(static_cast<size_t>(found->question), bare.substr(colon + 2));
    if (goes_on) return;
    if (found && found->shown >= 0 && !shown_[static_cast<size_t>(found->shown)])
      shown_[static_cast<size_t>(found->shown)] = line;
    // A key line's value may go on over the lines after it; a line that is
    // no key line (indented, a list item, a key no reader would take)
    // leaves the shape as it is. Every key of the table is a key line's.
    const ValueShape shape = frontmatter_value_shape(line);
    if (shape != ValueShape::SingleLine && (found || frontmatter_line_key(line))) going_on_ = shape;
  }
  QuestionCardLines card;

 private:
  ShownLines& shown_;
  ValueShape going_on_ = ValueShape::SingleLine;
};

CardShownFields shown_fields_from(const ShownLines& found) {
  const auto value = [&](size_t n) { return found[n] ? frontmatter_line_value(*found[n]) : std::nullopt; };
  CardShownFields shown;
  for (size_t i = 0; i < std::size(kShown); ++i) shown.*kShown[i].second = value(i);
  shown.created = created_of(value(kShownAskedAt), [&](size_t n) { return value(kShownAskedAt + 1 + n); });
  return shown;
}

}  // namespace

CardFields read_card_fields(std::string_view text) { return card_fields_with(text, question_card_status(text)); }

CardFields read_card_fields(std::string_view text, const desk::QuestionCard& read) {
  // The reader's status is its scalar reading, empty when the key has no
  // line: the same that an empty reading gives here.
  return card_fields_with(text, read.status);
}

CardShownFields shown_fields_of(const CardFields& card) {
  CardShownFields shown;
  for (const auto& [field, shown_field] : kShown) shown.*shown_field = card.*field;
  shown.created = card.created;
  return shown;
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
    CardShownFields shown = shown_fields_of(read_card_fields(text, *card));
    return QuestionCardReading{std::move(*card), std::move(shown), question_card_names_question(text)};
  }
  ShownLines found{};
  WholeCardLines lines(found);
  const std::string_view block = text.substr(frame->block_begin, frame->block_end - frame->block_begin);
  for (size_t start = 0; start < block.size();) {
    const size_t end = block.find('\n', start);  // the block ends with a line end
    lines.line(block.substr(start, end - start));
    start = end + 1;
  }
  auto card = lines.card.card();
  if (!card) return std::nullopt;
  return QuestionCardReading{std::move(*card), shown_fields_from(found), lines.card.names_question()};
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
