// Records the commands answer the page with in a fixed shape: one step card
// of the delivery plan on the letter screen, the tick list of the areas home
// and the first screen, and the "Ask about this" button of the map views.
// Each turns into a JSON object (members in byte order of their names); the
// commands that fill them own their content.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/codec/json_value.h"

namespace qm::desktop {

// ---- Delivery plan step cards ----

enum class PlanStepKind { email, upload, book, free };
enum class PlanStepState { none, being_prepared, needs_ok, being_done, done, failed };

// One step of the delivery plan, as the card reads it.
struct PlanStep {
  PlanStepKind kind = PlanStepKind::free;
  std::string target;
  std::optional<std::string> title;
  PlanStepState state = PlanStepState::none;
  std::vector<std::string> notes;
  std::optional<std::string> body;  // markdown; none: the card shows no body
  std::string request_what;         // the first text of the go-ahead request
};

struct PlanStepCard {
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
};

// The card of `steps[index]`; `sent`: its go-ahead was sent; `want_then`:
// the caller wants the line about the next step.
PlanStepCard plan_step_card(const std::vector<PlanStep>& steps, std::size_t index, bool sent, bool want_then);
json::Value to_json(const PlanStepCard& card);

// ---- Tick lists ----

struct ChecklistPart {
  std::string id, title;
};
struct ChecklistRhythm {
  std::string id, title, tag;
};
struct ChecklistThing {
  std::string id, part, rhythm, title;
  std::optional<std::string> detail;
  std::optional<std::string> app;
  bool ticked = false;  // written only when true
};
struct Checklist {
  std::string question, question_sub, by_part, by_rhythm, tick_all, untick_all;
  std::vector<ChecklistPart> parts;
  std::vector<ChecklistRhythm> rhythms;
  std::vector<ChecklistThing> things;
  std::string bar_title, bar_hint;
  std::optional<std::string> for_life;  // left out when absent
  std::optional<std::string> for_work;  // left out when absent
  std::vector<Checklist> work;          // left out when empty
};
json::Value to_json(const Checklist& list);

// The rhythms in use, in drawing order.
std::vector<ChecklistRhythm> checklist_rhythms();

// ---- Ask about this ----

struct AskAbout {
  std::string label, subject, prefix;
};
json::Value to_json(const AskAbout& ask);

}  // namespace qm::desktop
