#include "desktop-app/screen_kit/tray_texts.h"

#include "decisions/language.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kProduct = "Tallyfern";

}  // namespace

std::string item_count_words(std::uint64_t items) {
  return items == 1 ? std::string("1 item") : std::to_string(items) + " items";
}

std::optional<std::string> engine_state_words(EngineState state, std::uint64_t items) {
  switch (state) {
    case EngineState::idle:
      return std::nullopt;
    case EngineState::stalled:
      return "Stalled — restarting it";
    case EngineState::stopped:
      return "The engine has stopped";
    case EngineState::checking:
      return "Checking…";
    case EngineState::working:
      break;
  }
  return items > 0 ? "Working through " + item_count_words(items) : std::string("Working");
}

std::string tray_tooltip(EngineState state, std::uint64_t items) {
  std::string out(kProduct);
  switch (state) {
    case EngineState::idle:
      return out + " — idle";
    case EngineState::stalled:
      return out + " — the engine stalled, restarting it";
    case EngineState::stopped:
      return out + " — the engine has stopped";
    case EngineState::checking:
      return out + " — checking the engine…";
    case EngineState::working:
      break;
  }
  return items > 0 ? out + " — processing " + item_count_words(items) : out + " — working";
}

std::string tray_vault_entry(std::string_view name, std::uint64_t open_questions, bool running,
                             const decisions::TextLocale& locale) {
  const std::vector<decisions::Placeholder> values = {{"name", std::string(name)}};
  if (!running) return decisions::locale_text("shell", "menu_vault_not_running", values, locale);
  if (open_questions == 0) return std::string(name);
  return decisions::plural_category("shell", "menu_vault_open_questions", static_cast<std::int64_t>(open_questions),
                                    values, locale);
}

std::optional<std::string> latest_round_session(const std::vector<std::string>& names, std::string_view prefix,
                                                std::string_view cadence) {
  const std::string start = std::string(prefix) + "dreamer-" + std::string(cadence) + "-";
  const std::string* best = nullptr;
  for (const std::string& name : names) {
    if (name.starts_with(start) && (best == nullptr || name > *best)) best = &name;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace qm::desktop
