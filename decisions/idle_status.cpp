#include "decisions/idle_status.h"

#include "base/text.h"
#include "decisions/language.h"

namespace qm::decisions {

namespace {

std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view t = base::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

IdleState idle_state_of(bool paused, bool working, const std::optional<std::string>& step, bool held,
                        const std::optional<std::string>& when, const std::optional<std::string>& reason) {
  if (paused) return {IdleKind::paused};
  if (working) return {IdleKind::working, trimmed_text(step)};
  if (held) return {IdleKind::waiting};
  if (when) return {IdleKind::until, std::nullopt, when, trimmed_text(reason)};
  return {IdleKind::starting};
}

std::string idle_status_line(const IdleState& state, const TextLocale& locale) {
  switch (state.kind) {
    case IdleKind::working:
      return ui_word("map", "idle_working", {}, locale);
    case IdleKind::until:
      return ui_word("map", "idle_until", {{"when", state.when.value_or("")}}, locale);
    case IdleKind::paused:
      return ui_word("map", "idle_paused", {}, locale);
    case IdleKind::waiting:
      return ui_word("map", "idle_waiting", {}, locale);
    case IdleKind::starting:
      break;
  }
  return ui_word("map", "idle_starting", {}, locale);
}

std::string idle_reason_text(std::string_view reason, bool automatic, const TextLocale& locale) {
  if (automatic || reason == "no next step was given") return ui_word("map", "idle_no_next_step", {}, locale);
  return std::string(base::trim(reason));
}

}  // namespace qm::decisions
