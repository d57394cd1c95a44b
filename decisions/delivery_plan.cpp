#include "decisions/delivery_plan.h"

#include "base/text.h"
#include "decisions/page_json.h"
#include "base/unicode.h"
#include "decisions/language.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

constexpr std::string_view kPlanSeparator = " \xC2\xB7 ";  // " · "

std::vector<std::string_view> plan_lines(std::string_view text) {
  std::vector<std::string_view> lines = split_on(text, '\n');
  for (auto& line : lines) {
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return lines;
}

std::string_view plan_without_frontmatter(std::string_view text) {
  if (text.size() <= 2 || !text.starts_with("---")) return text;
  size_t pos = text.find('\n');
  while (pos != std::string_view::npos) {
    const size_t start = pos + 1;
    const size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
    if (base::trim(line) == "---") return end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    pos = end;
  }
  return text;
}

StepKind step_kind_of(std::string_view verb) {
  const std::string v = base::unicode_lower(verb);
  if (v == "email") return StepKind::email;
  if (v == "upload") return StepKind::upload;
  if (v == "book") return StepKind::book;
  return StepKind::other;
}

StepState step_state_of(std::string_view word) {
  const std::string w = base::unicode_lower(word);
  if (w == "draft") return StepState::draft;
  if (w == "ready") return StepState::ready;
  if (w == "doing") return StepState::doing;
  if (w == "done") return StepState::done;
  if (w == "failed") return StepState::failed;
  return StepState::none;
}

PlanStep step_from_heading(std::string_view heading) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (true) {
    const size_t at = heading.find(kPlanSeparator, pos);
    parts.emplace_back(
        base::trim(heading.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos)));
    if (at == std::string_view::npos) break;
    pos = at + kPlanSeparator.size();
  }
  PlanStep step;
  step.verb = parts.front();
  if (parts.size() == 1) {
    step.target = parts.front();
    return step;
  }
  step.kind = step_kind_of(step.verb);
  if (parts.size() == 2) {
    step.target = parts[1];
    return step;
  }
  step.target = join(std::vector<std::string>(parts.begin() + 1, parts.end() - 1), kPlanSeparator);
  step.state = step_state_of(parts.back());
  return step;
}

bool is_blank(std::string_view line) { return base::trim(line).empty(); }

void finish_step_body(PlanStep& step, const std::vector<std::string_view>& body) {
  size_t i = 0;
  while (i < body.size() && is_blank(body[i])) ++i;
  std::vector<std::string> quoted;
  for (; i < body.size() && body[i].starts_with('>'); ++i) quoted.emplace_back(base::trim(body[i].substr(1)));
  if (const std::string why(base::trim(join(quoted, " "))); !why.empty()) step.why = why;

  std::vector<std::string_view> rest;
  for (; i < body.size(); ++i) {
    const std::string lowered = base::unicode_lower(base::trim(body[i]));
    if (lowered.starts_with("attachments:")) {
      const std::string_view value = base::trim(std::string_view(lowered).substr(12));
      if (value == "0" || value == "no" || value == "none") step.attachments = false;
      continue;
    }
    if (rest.empty() && is_blank(body[i])) continue;
    rest.push_back(body[i]);
  }

  std::vector<std::string_view> details;
  size_t j = 0;
  for (; j < rest.size(); ++j) {
    if (base::unicode_lower(base::trim(rest[j])) == "### worth a look") break;
    details.push_back(rest[j]);
  }
  if (j < rest.size()) {
    for (++j; j < rest.size(); ++j) {
      const std::string_view line = rest[j];
      const std::string_view t = base::trim(line);
      if (t.empty()) continue;
      if (t.starts_with('#')) break;
      if (t.size() >= 2 && (t.starts_with("- ") || t.starts_with("* "))) {
        step.notes.emplace_back(base::trim(t.substr(2)));
      } else if ((line.starts_with(' ') || line.starts_with('\t')) && !step.notes.empty()) {
        step.notes.back() += " " + std::string(t);
      } else {
        break;
      }
    }
    details.insert(details.end(), rest.begin() + static_cast<std::ptrdiff_t>(j), rest.end());
  }
  std::vector<std::string> kept(details.begin(), details.end());
  step.details = std::string(base::trim(join(kept, "\n")));
}

std::string plan_word(const TextLocale& locale, std::string_view key,
                      const std::vector<Placeholder>& placeholders = {}) {
  return locale_text("fennick", key, placeholders, locale);
}

// The step's title ("Email Ada", "Upload to the portal").
std::string step_title(const PlanStep& step, const TextLocale& locale) {
  const std::vector<Placeholder> target = {{"target", step.target}};
  switch (step.kind) {
    case StepKind::email:
      return plan_word(locale, "plan_title_email", target);
    case StepKind::upload:
      return plan_word(locale, "plan_title_upload", target);
    case StepKind::book:
      return plan_word(locale, "plan_title_book", target);
    case StepKind::other:
      break;
  }
  return step.target;
}

// "Then: step 2, email Ada" of the step after the card's.
std::string then_line(const PlanStep& next, size_t number, const TextLocale& locale) {
  const std::vector<Placeholder> words = {{"number", std::to_string(number)}, {"target", next.target}};
  switch (next.kind) {
    case StepKind::email:
      return plan_word(locale, "plan_then_email", words);
    case StepKind::upload:
      return plan_word(locale, "plan_then_upload", words);
    case StepKind::book:
      return plan_word(locale, "plan_then_book", words);
    case StepKind::other:
      break;
  }
  return plan_word(locale, "plan_then_other", words);
}

std::optional<std::string> step_state_line(StepState state, bool asked, const TextLocale& locale) {
  switch (state) {
    case StepState::draft:
      return plan_word(locale, "plan_state_draft");
    case StepState::ready:
      return plan_word(locale, asked ? "plan_state_asked" : "plan_state_ready");
    case StepState::doing:
      return plan_word(locale, "plan_state_doing");
    case StepState::done:
      return plan_word(locale, "plan_state_done");
    case StepState::failed:
      return plan_word(locale, "plan_state_failed");
    case StepState::none:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::vector<PlanStep> parse_delivery_plan(std::string_view text) {
  std::vector<PlanStep> steps;
  std::vector<std::string_view> body;
  bool open = false;
  for (std::string_view line : plan_lines(plan_without_frontmatter(text))) {
    if (line.size() > 2 && line.starts_with("## ")) {
      if (open) finish_step_body(steps.back(), body);
      steps.push_back(step_from_heading(line.substr(3)));
      body.clear();
      open = true;
    } else if (open) {
      body.push_back(line);
    }
  }
  if (open) finish_step_body(steps.back(), body);
  return steps;
}

std::optional<PlanStepView> plan_step_view(const std::vector<PlanStep>& steps, size_t index, bool asked, bool with_next,
                                           const TextLocale& locale) {
  if (index >= steps.size()) return std::nullopt;
  const PlanStep& step = steps[index];
  const std::string title = step_title(step, locale);
  const bool done = step.state == StepState::done;
  const bool ready = step.state == StepState::ready;
  PlanStepView v;
  v.eyebrow =
      steps.size() < 2
          ? plan_word(locale, "plan_eyebrow", {{"title", title}})
          : plan_word(
                locale, "plan_eyebrow_step",
                {{"number", std::to_string(index + 1)}, {"count", std::to_string(steps.size())}, {"title", title}});
  v.title = step.why.value_or(title);
  v.state_line = step_state_line(step.state, asked, locale);
  v.asking = ready && !asked;
  v.busy = (ready && asked) || step.state == StepState::doing;
  v.done = done;
  v.failed = step.state == StepState::failed;
  if (!done && !step.notes.empty()) {
    v.notes_heading = plan_word(locale, "plan_notes_heading");
    v.notes = step.notes;
  }
  if (!step.details.empty()) {
    switch (step.kind) {
      case StepKind::upload:
        v.detail_label = plan_word(locale, done ? "plan_detail_uploaded" : "plan_detail_upload");
        break;
      case StepKind::book:
        v.detail_label = plan_word(locale, done ? "plan_detail_booked" : "plan_detail_book");
        break;
      case StepKind::email:
      case StepKind::other:
        v.detail_label = plan_word(locale, done ? "plan_detail_did" : "plan_detail_show");
        break;
    }
  }
  v.detail_open = v.failed;
  v.body = step.details;
  v.ready = ready;
  v.go_ahead_label = plan_word(locale, asked ? "plan_asked" : "plan_go_ahead");
  v.go_ahead_sent = asked;
  v.sent_line = plan_word(locale, "plan_sent_line");
  v.change_label = plan_word(locale, "plan_change");
  if (!done && with_next && index + 1 < steps.size()) {
    const PlanStep& next = steps[index + 1];
    v.then_line = then_line(next, index + 2, locale);
    if (next.why) *v.then_line += " · " + *next.why;
  }
  v.go_ahead_request = "Go ahead: " + step.verb + " · " + step.target;
  return v;
}

void write_plan_step_view(json::Writer& out, const PlanStepView& v) {
  out.begin_object();
  write_text_member(out, "eyebrow", v.eyebrow);
  write_text_member(out, "title", v.title);
  write_text_member(out, "state_line", v.state_line);
  write_flag_member(out, "asking", v.asking);
  write_flag_member(out, "busy", v.busy);
  write_flag_member(out, "done", v.done);
  write_flag_member(out, "failed", v.failed);
  write_text_member(out, "notes_heading", v.notes_heading);
  write_texts_member(out, "notes", v.notes);
  write_text_member(out, "detail_label", v.detail_label);
  write_flag_member(out, "detail_open", v.detail_open);
  write_text_member(out, "body", v.body);
  write_flag_member(out, "ready", v.ready);
  write_text_member(out, "go_ahead_label", v.go_ahead_label);
  write_flag_member(out, "go_ahead_sent", v.go_ahead_sent);
  write_text_member(out, "sent_line", v.sent_line);
  write_text_member(out, "change_label", v.change_label);
  write_text_member(out, "then_line", v.then_line);
  write_text_member(out, "go_ahead_request", v.go_ahead_request);
  out.end_object();
}

}  // namespace qm::decisions
