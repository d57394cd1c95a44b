#include "decisions/workstream_cards.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/card_frontmatter.h"

namespace qm::decisions {

namespace {

constexpr std::string_view kWorkStreamsQuestion = "What are you working on?";
constexpr std::string_view kWorkStreamsNote =
    "Name each thing that keeps going (a client, a product, a project), and what's next in it. Talk or type; one "
    "stream at a time is fine.";
constexpr std::string_view kKeepWorkingAction = "Keep working on the next steps";

}  // namespace

std::string work_streams_card(std::string_view asked_at) {
  return fmt::format(
      "---\nentity_type: question\nslug: {}\nquestion: {}\nstatus: open\nasked_by: dreamer:workstream\n"
      "asked_at: {}\nkind: judgment\nworkstream: {}\nnote: {}\n---\n# Question\n\n{}\n\n{}\n",
      kWorkStreamsCardSlug, yaml_quote(kWorkStreamsQuestion), asked_at, kStreamsMakingWorkstream,
      yaml_quote(kWorkStreamsNote), kWorkStreamsQuestion, kWorkStreamsNote);
}

std::string keep_working_slug(std::string_view stream, std::string_view stamp) {
  return fmt::format("keep-working-{}-{}", stream, stamp);
}

bool is_keep_working_slug(std::string_view slug, std::string_view stream) {
  constexpr std::string_view kPrefix = "keep-working-";
  if (!slug.starts_with(kPrefix)) return false;
  slug.remove_prefix(kPrefix.size());
  if (!slug.starts_with(stream)) return false;
  slug.remove_prefix(stream.size());
  if (!slug.starts_with('-')) return false;
  slug.remove_prefix(1);
  if (slug.empty()) return false;
  for (char c : slug) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string keep_working_question(std::string_view title) {
  std::string_view t = base::trim(title);
  while (!t.empty() && (t.back() == '?' || t.back() == '.')) t.remove_suffix(1);
  return fmt::format("Keep working on {}?", t);
}

std::string keep_working_note(const std::optional<std::string>& next_step) {
  const std::string_view step = next_step ? base::trim(*next_step) : std::string_view();
  if (step.empty()) {
    return "No next steps written down yet. Tell me what's next, or press and I'll work out the next step from "
           "what's there.";
  }
  return fmt::format("Next: {}. I take it from there, and ask you only to review or decide.", step);
}

std::string keep_working_card(std::string_view stream, std::string_view title,
                              const std::optional<std::string>& next_step, std::string_view asked_at,
                              std::string_view stamp) {
  const std::string question = keep_working_question(title);
  const std::string note = keep_working_note(next_step);
  return fmt::format(
      "---\nentity_type: question\nslug: {}\nquestion: {}\nstatus: open\nasked_by: dreamer:workstream\n"
      "asked_at: {}\nkind: judgment\nworkstream: {}\nnote: {}\nsuggested_actions: {}\n---\n# Question\n\n{}\n\n{}\n",
      keep_working_slug(stream, stamp), yaml_quote(question), asked_at, stream, yaml_quote(note),
      yaml_quote(kKeepWorkingAction), question, note);
}

bool workstream_is_paused(std::string_view text) {
  const auto value = frontmatter_field(text, "paused");
  return value && base::ascii_lower(base::trim(*value)) == "true";
}

}  // namespace qm::decisions
