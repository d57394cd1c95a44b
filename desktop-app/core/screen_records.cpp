#include "desktop-app/core/screen_records.h"

#include <fmt/format.h>

namespace qm::desktop {

namespace {

json::Value optional_text(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

json::Value texts(const std::vector<std::string>& items) {
  json::Value out = json::Value::array();
  for (const std::string& item : items) out.push_back(json::Value(item));
  return out;
}

std::string step_label(const PlanStep& step, bool lower) {
  switch (step.kind) {
    case PlanStepKind::email:
      return fmt::format("{} {}", lower ? "email" : "Email", step.target);
    case PlanStepKind::upload:
      return fmt::format("{} {}", lower ? "upload to" : "Upload to", step.target);
    case PlanStepKind::book:
      return fmt::format("{} {}", lower ? "book in" : "Book in", step.target);
    case PlanStepKind::free:
      break;
  }
  return step.target;
}

}  // namespace

PlanStepCard plan_step_card(const std::vector<PlanStep>& steps, std::size_t index, bool sent, bool want_then) {
  const PlanStep& step = steps.at(index);
  const std::string label = step_label(step, false);
  PlanStepCard card;
  card.eyebrow = steps.size() == 1 ? fmt::format("Fennick's plan · {}", label)
                                   : fmt::format("Fennick's plan · step {} of {} · {}", index + 1, steps.size(), label);
  card.title = step.title.value_or(label);
  const bool is_done = step.state == PlanStepState::done;
  switch (step.state) {
    case PlanStepState::being_prepared:
      card.state_line = "being prepared";
      break;
    case PlanStepState::needs_ok:
      card.state_line = sent ? "on its way" : "needs your OK";
      card.asking = !sent;
      card.busy = sent;
      card.ready = true;
      break;
    case PlanStepState::being_done:
      card.state_line = "doing it now";
      card.busy = true;
      break;
    case PlanStepState::done:
      card.state_line = "done";
      card.done = true;
      break;
    case PlanStepState::failed:
      card.state_line = "didn't go through";
      card.failed = true;
      card.detail_open = true;
      break;
    case PlanStepState::none:
      break;
  }
  if (!is_done && !step.notes.empty()) {
    card.notes_heading = "Worth a look before I go ahead";
    card.notes = step.notes;
  }
  if (step.body) {
    card.body = *step.body;
    switch (step.kind) {
      case PlanStepKind::upload:
        card.detail_label = is_done ? "What I uploaded" : "Show what I'll upload";
        break;
      case PlanStepKind::book:
        card.detail_label = is_done ? "What I booked" : "Show what I'll book";
        break;
      default:
        card.detail_label = is_done ? "What I did" : "Show the details";
    }
  }
  card.go_ahead_sent = sent;
  card.go_ahead_label = sent ? "Asked" : "Go ahead";
  card.sent_line = "I'm on it. This turns to done when it's in.";
  card.change_label = "Change something…";
  if (want_then && !is_done && index + 1 < steps.size()) {
    const PlanStep& next = steps[index + 1];
    card.then_line = fmt::format("Then: step {}, {}{}", index + 2, step_label(next, true),
                                 next.title ? " · " + *next.title : std::string());
  }
  card.go_ahead_request = fmt::format("Go ahead: {} · {}", step.request_what, step.target);
  return card;
}

json::Value to_json(const PlanStepCard& c) {
  json::Value o = json::Value::object();
  o["eyebrow"] = json::Value(c.eyebrow);
  o["title"] = json::Value(c.title);
  o["state_line"] = optional_text(c.state_line);
  o["asking"] = json::Value(c.asking);
  o["busy"] = json::Value(c.busy);
  o["done"] = json::Value(c.done);
  o["failed"] = json::Value(c.failed);
  o["notes_heading"] = optional_text(c.notes_heading);
  o["notes"] = texts(c.notes);
  o["detail_label"] = optional_text(c.detail_label);
  o["detail_open"] = json::Value(c.detail_open);
  o["body"] = json::Value(c.body);
  o["ready"] = json::Value(c.ready);
  o["go_ahead_label"] = json::Value(c.go_ahead_label);
  o["go_ahead_sent"] = json::Value(c.go_ahead_sent);
  o["sent_line"] = json::Value(c.sent_line);
  o["change_label"] = json::Value(c.change_label);
  o["then_line"] = optional_text(c.then_line);
  o["go_ahead_request"] = json::Value(c.go_ahead_request);
  return o;
}

json::Value to_json(const Checklist& l) {
  json::Value o = json::Value::object();
  o["question"] = json::Value(l.question);
  o["question_sub"] = json::Value(l.question_sub);
  o["by_part"] = json::Value(l.by_part);
  o["by_rhythm"] = json::Value(l.by_rhythm);
  o["tick_all"] = json::Value(l.tick_all);
  o["untick_all"] = json::Value(l.untick_all);
  json::Value parts = json::Value::array(), rhythms = json::Value::array(), things = json::Value::array();
  for (const ChecklistPart& p : l.parts) {
    json::Value v = json::Value::object();
    v["id"] = json::Value(p.id);
    v["title"] = json::Value(p.title);
    parts.push_back(std::move(v));
  }
  for (const ChecklistRhythm& r : l.rhythms) {
    json::Value v = json::Value::object();
    v["id"] = json::Value(r.id);
    v["title"] = json::Value(r.title);
    v["tag"] = json::Value(r.tag);
    rhythms.push_back(std::move(v));
  }
  for (const ChecklistThing& t : l.things) {
    json::Value v = json::Value::object();
    v["id"] = json::Value(t.id);
    v["part"] = json::Value(t.part);
    v["rhythm"] = json::Value(t.rhythm);
    v["title"] = json::Value(t.title);
    v["detail"] = optional_text(t.detail);
    v["app"] = optional_text(t.app);
    if (t.ticked) v["ticked"] = json::Value(true);
    things.push_back(std::move(v));
  }
  o["parts"] = std::move(parts);
  o["rhythms"] = std::move(rhythms);
  o["things"] = std::move(things);
  o["bar_title"] = json::Value(l.bar_title);
  o["bar_hint"] = json::Value(l.bar_hint);
  if (l.for_life) o["for_life"] = json::Value(*l.for_life);
  if (l.for_work) o["for_work"] = json::Value(*l.for_work);
  if (!l.work.empty()) {
    json::Value work = json::Value::array();
    for (const Checklist& w : l.work) work.push_back(to_json(w));
    o["work"] = std::move(work);
  }
  return o;
}

std::vector<ChecklistRhythm> checklist_rhythms() {
  return {{"weekly", "Every week", "weekly"},       {"monthly", "Every month", "monthly"},
          {"seasonal", "Each season or year", "seasonal"}, {"as-it-comes", "When it comes up", "as it comes"},
          {"once", "Once, then done", "once"},      {"ongoing", "All the time", "ongoing"}};
}

json::Value to_json(const AskAbout& a) {
  json::Value o = json::Value::object();
  o["label"] = json::Value(a.label);
  o["subject"] = json::Value(a.subject);
  o["prefix"] = json::Value(a.prefix);
  return o;
}

}  // namespace qm::desktop
