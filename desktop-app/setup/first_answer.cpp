#include "desktop-app/setup/first_answer.h"

#include <algorithm>

#include "base/text.h"
#include "desktop-app/areas/areas_screen.h"

namespace qm::desktop {

AnswerKind answer_kind(std::string_view word) {
  if (word == "said") return AnswerKind::said;
  if (word == "wrote") return AnswerKind::wrote;
  if (word == "recording") return AnswerKind::recording;
  return AnswerKind::none;
}

std::string first_screen_answer_text(const std::vector<std::string>& ticked, std::string_view words) {
  std::vector<std::string> labels;
  for (std::string_view list : {"life", "business", "team"}) {
    for (const ChecklistThing& thing : areas_checklist(list).things) {
      if (std::ranges::find(ticked, thing.id) != ticked.end()) labels.push_back(thing.title);
    }
  }
  const std::string_view trimmed = base::trim(words);
  std::vector<std::string> blocks;
  if (std::ranges::find(ticked, "for-work") != ticked.end())
    blocks.emplace_back("For my work: this computer is for work.");
  if (!labels.empty()) {
    std::string block = "Ticked on the first screen:";
    for (const std::string& label : labels) block += "\n- " + label;
    blocks.push_back(std::move(block));
  }
  if (!trimmed.empty())
    blocks.push_back(labels.empty() ? std::string(trimmed) : "In my own words:\n" + std::string(trimmed));
  std::string out;
  for (const std::string& block : blocks) {
    if (!out.empty()) out += "\n\n";
    out += block;
  }
  return out;
}

std::string submit_label(std::uint64_t ticked, AnswerKind kind) {
  std::string phrase;
  switch (kind) {
    case AnswerKind::said:
      phrase = "what you said";
      break;
    case AnswerKind::wrote:
      phrase = "what you wrote";
      break;
    case AnswerKind::recording:
      phrase = "your recording";
      break;
    case AnswerKind::none:
      break;
  }
  if (ticked == 0) return phrase.empty() ? "Tick something, or say it" : "Get started with " + phrase;
  const std::string things = ticked == 1 ? std::string("1 thing") : std::to_string(ticked) + " things";
  return "Get started with " + things + (phrase.empty() ? std::string() : " + " + phrase);
}

}  // namespace qm::desktop
