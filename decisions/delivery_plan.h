// A period's delivery plan (`delivery.md`): the steps by which the books
// reach the accountant, each under a "## <verb> · <target> · <state>"
// heading, and the card the bookkeeping screen shows for one step.
//
//   auto steps = parse_delivery_plan(text);
//   auto card = plan_step_view(steps, 0, /*asked=*/false, /*with_next=*/true);
//   // card->go_ahead_request == "Go ahead: Upload · the portal"
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_writer.h"
#include "decisions/text_tables.h"

namespace qm::decisions {

enum class StepKind : std::uint8_t { email, upload, book, other };
enum class StepState : std::uint8_t { draft, ready, doing, done, failed, none };

struct PlanStep {
  std::string verb;
  std::string target;
  StepKind kind = StepKind::other;
  StepState state = StepState::none;
  std::optional<std::string> why;  // the step's leading quoted lines
  std::string details;
  std::vector<std::string> notes;  // the "### Worth a look" items
  bool attachments = true;         // false only when the body says there are none
  friend bool operator==(const PlanStep&, const PlanStep&) = default;
};

// Fields in the order of the card's JSON keys.
struct PlanStepView {
  std::string eyebrow;
  std::string title;
  std::optional<std::string> state_line;
  bool asking = false;
  bool busy = false;
  bool done = false;
  bool failed = false;
  std::optional<std::string> notes_heading;
  std::vector<std::string> notes;
  std::optional<std::string> detail_label;
  bool detail_open = false;
  std::string body;
  bool ready = false;
  std::string go_ahead_label;
  bool go_ahead_sent = false;
  std::string sent_line;
  std::string change_label;
  std::optional<std::string> then_line;
  std::string go_ahead_request;
  friend bool operator==(const PlanStepView&, const PlanStepView&) = default;
};

std::vector<PlanStep> parse_delivery_plan(std::string_view text);

// The card of step `index` in the locale's words; `asked` when the person
// already approved it, `with_next` to name the step after it. Nothing for
// an index past the end.
std::optional<PlanStepView> plan_step_view(const std::vector<PlanStep>& steps, size_t index, bool asked, bool with_next,
                                           const TextLocale& locale);

// The card as the page reads it: one object, keys in field order, an absent
// value as null.
void write_plan_step_view(json::Writer& out, const PlanStepView& view);

}  // namespace qm::decisions
