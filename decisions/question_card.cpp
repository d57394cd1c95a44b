#include "decisions/question_card.h"

#include <algorithm>

#include "base/text.h"
#include "decisions/card_frontmatter.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

// Whether a YAML reader reads `value`, written bare after its key, as the
// text itself: a value that opens with an indicator ("[", "*", "- ", "|"...),
// ends with a colon or holds a comment mark fails the whole front matter or
// reads as something else, and the card would be lost to every reader. One
// that opens with a quote, after the blanks readers trim, reads back without
// its quotes and escapes (`"user"` as user), so it is no bare text either.
bool reads_back_bare(std::string_view value) {
  if (value.empty()) return true;
  const std::string_view start = base::trim_start(value);
  if (start.starts_with('"') || start.starts_with('\'')) return false;
  return std::string_view("-?:,[]{}#&*!|>%@`").find(value.front()) == std::string_view::npos && !value.ends_with(':') &&
         value.find(" #") == std::string_view::npos;
}

void line(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append(": ").append(value).push_back('\n');
}

void optional_line(std::string& out, std::string_view key, const std::optional<std::string>& value, bool quote) {
  if (value) line(out, key, quote ? question_value(*value) : question_plain_value(*value));
}

void list_lines(std::string& out, std::string_view key, const std::vector<std::string>& items) {
  if (items.empty()) return;
  out.append(key).append(":\n");
  for (const std::string& item : items) out.append("  - ").append(question_plain_value(item)).push_back('\n');
}

constexpr std::string_view kSomethingOff = "Something's off?";

}  // namespace

std::string question_value(std::string_view value) {
  // The quoting that escapes what YAML may not carry, with tabs written as
  // escapes too, as cards have always had them; a quoted value holds no raw
  // tab but one of the value's own.
  return replace_all(yaml_quote(value), "\t", "\\t");
}

std::string question_plain_value(std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos || value.find(": ") != std::string_view::npos ||
      !reads_back_bare(value))
    return question_value(value);
  return yaml_line_value(value);
}

std::string render_question_markdown(const QuestionCard& c) {
  std::string out = "---\n";
  line(out, "entity_type", "question");
  line(out, "slug", question_plain_value(c.slug));
  line(out, "question", question_value(c.question));
  line(out, "status", question_plain_value(c.status));
  line(out, "asked_by", question_plain_value(c.asked_by));
  line(out, "asked_at", question_plain_value(c.asked_at));
  optional_line(out, "period", c.period, false);
  optional_line(out, "books", c.books, false);
  optional_line(out, "kind", c.kind, false);
  optional_line(out, "suggested_actions", c.suggested_actions, true);
  optional_line(out, "answered_by", c.answered_by, false);
  optional_line(out, "answered_at", c.answered_at, false);
  optional_line(out, "answer", c.answer, true);
  line(out, "urgency", question_plain_value(c.urgency));
  optional_line(out, "context", c.context, true);
  optional_line(out, "note", c.note, true);
  list_lines(out, "related_entities", c.related_entities);
  list_lines(out, "related_assets", c.related_assets);
  out += "---\n\n# Question\n\n" + c.question + "\n";
  if (c.context) out += "\n## Context\n\n" + *c.context + "\n";
  return out;
}

Result<std::string> validate_suggested_actions(const std::vector<SuggestedAction>& actions) {
  if (actions.size() > 3) return fail("at most three suggested actions may be given");
  std::vector<std::string> parts;
  std::vector<std::string_view> labels;
  const auto bad = [](std::string_view text) {
    return text.find('|') != std::string_view::npos || text.find("=>") != std::string_view::npos;
  };
  for (const SuggestedAction& a : actions) {
    const std::string_view label = base::trim(a.label);
    if (label.empty()) return fail("a suggested action has no label");
    if (bad(label) || (a.answer && bad(*a.answer))) {
      return fail("a suggested action may not hold \"|\" or \"=>\": " + std::string(label));
    }
    if (label == kSomethingOff) return fail("\"Something's off?\" is the card's own action");
    if (std::find(labels.begin(), labels.end(), label) != labels.end()) {
      return fail("the suggested action " + std::string(label) + " is listed twice");
    }
    labels.push_back(label);
    std::string part(label);
    if (a.answer && *a.answer != label) part += " => " + *a.answer;
    parts.push_back(std::move(part));
  }
  std::string joined;
  for (const std::string& p : parts) joined += (joined.empty() ? "" : " | ") + p;
  return joined;
}

}  // namespace qm::decisions
