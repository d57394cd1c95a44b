#include "desktop-app/screen_kit/screen_records.h"

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"

namespace qm::desktop {

json::Value to_json(const PlanStepCard& card) {
  // One list of the card's members, the plan's writer; read back as a value,
  // whose objects keep their members in byte order.
  std::string text;
  json::Writer writer(text);
  decisions::write_plan_step_view(writer, card);
  auto value = json::parse(text);
  return value ? std::move(*value) : json::Value();
}

std::vector<ChecklistRhythm> checklist_rhythms() {
  return {{"weekly", "Every week", "weekly"},
          {"monthly", "Every month", "monthly"},
          {"seasonal", "Each season or year", "seasonal"},
          {"as-it-comes", "When it comes up", "as it comes"},
          {"once", "Once, then done", "once"},
          {"ongoing", "All the time", "ongoing"}};
}

}  // namespace qm::desktop
