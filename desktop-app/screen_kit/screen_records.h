// Records the commands answer the page with in a fixed shape: the JSON of
// one step card of the delivery plan on the letter screen, the tick list of the areas home
// and the first screen, and the "Ask about this" button of the map views.
// Each turns into a JSON object (members in byte order of their names); the
// commands that fill them own their content.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "decisions/delivery_plan.h"

namespace qm::desktop {

// ---- Delivery plan step cards ----

// The card is the delivery plan's own (decisions/delivery_plan.h): the
// desktop only turns it into the reply's JSON value.
using PlanStepCard = decisions::PlanStepView;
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
  // The ids ticked at the start, for the areas' own reply; left out when absent.
  std::optional<std::vector<std::string>> ticked;
};

// The rhythms in use, in drawing order.
std::vector<ChecklistRhythm> checklist_rhythms();

// ---- Ask about this ----

struct AskAbout {
  std::string label, subject, prefix;
};

}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::ChecklistPart> = record<desktop::ChecklistPart>(
    "ChecklistPart", field(&desktop::ChecklistPart::id, "id"), field(&desktop::ChecklistPart::title, "title"));
template <>
inline constexpr auto describe<desktop::ChecklistRhythm> = record<desktop::ChecklistRhythm>(
    "ChecklistRhythm", field(&desktop::ChecklistRhythm::id, "id"), field(&desktop::ChecklistRhythm::tag, "tag"),
    field(&desktop::ChecklistRhythm::title, "title"));
template <>
inline constexpr auto describe<desktop::ChecklistThing> = record<desktop::ChecklistThing>(
    "ChecklistThing", field(&desktop::ChecklistThing::app, "app"), field(&desktop::ChecklistThing::detail, "detail"),
    field(&desktop::ChecklistThing::id, "id"), field(&desktop::ChecklistThing::part, "part"),
    field(&desktop::ChecklistThing::rhythm, "rhythm"),
    field(&desktop::ChecklistThing::ticked, "ticked").omit_if_false(), field(&desktop::ChecklistThing::title, "title"));
template <>
inline constexpr auto describe<desktop::Checklist> = record<desktop::Checklist>(
    "Checklist", field(&desktop::Checklist::bar_hint, "bar_hint"), field(&desktop::Checklist::bar_title, "bar_title"),
    field(&desktop::Checklist::by_part, "by_part"), field(&desktop::Checklist::by_rhythm, "by_rhythm"),
    field(&desktop::Checklist::for_life, "for_life").omit_if_none(),
    field(&desktop::Checklist::for_work, "for_work").omit_if_none(), field(&desktop::Checklist::parts, "parts"),
    field(&desktop::Checklist::question, "question"), field(&desktop::Checklist::question_sub, "question_sub"),
    field(&desktop::Checklist::rhythms, "rhythms"), field(&desktop::Checklist::things, "things"),
    field(&desktop::Checklist::tick_all, "tick_all"), field(&desktop::Checklist::ticked, "ticked").omit_if_none(),
    field(&desktop::Checklist::untick_all, "untick_all"), field(&desktop::Checklist::work, "work").omit_if_empty());
template <>
inline constexpr auto describe<desktop::AskAbout> = record<desktop::AskAbout>(
    "AskAbout", field(&desktop::AskAbout::label, "label"), field(&desktop::AskAbout::prefix, "prefix"),
    field(&desktop::AskAbout::subject, "subject"));
}  // namespace qm::codec
