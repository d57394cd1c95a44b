#include "desktop-app/screen_kit/screen_records.h"

#include "core-lib/codec/codec.h"
#include "core-lib/codec/json_reader.h"
#include "core-lib/codec/json_writer.h"

namespace qm::desktop {

namespace {

json::Value optional_text(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

}  // namespace

json::Value to_json(const PlanStepCard& card) {
  // One list of the card's members, the plan's writer; read back as a value,
  // whose objects keep their members in byte order.
  std::string text;
  json::Writer writer(text);
  decisions::write_plan_step_view(writer, card);
  auto value = json::parse(text);
  return value ? std::move(*value) : json::Value();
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

json::Value to_json(const AskAbout& a) { return codec::to_json_value(a); }

}  // namespace qm::desktop
