#include "core-lib/services/setup/setup_record.h"

#include <fmt/core.h>

#include <charconv>

#include "core-lib/services/setup/help_list_file.h"
#include "core-lib/services/setup/note_write.h"
#include "base/log.h"
#include "base/text.h"
#include "decisions/card_frontmatter.h"
#include "platform/files.h"

namespace qm::services {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kSetupRecordLog = "quillmoor::services::setting_up";

std::uint32_t read_attempts(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return 0;
  return value;
}

std::optional<LocalTime> read_time(std::string_view text, std::string_view key) {
  auto value = decisions::frontmatter_field(text, key);
  if (!value) return std::nullopt;
  return parse_minute_time(*value);
}

std::string part_line(const SetupPart& part) {
  std::string state = part.workstream ? fmt::format("workstream `{}`", *part.workstream) : "no workstream yet";
  if (part.wake == WakeState::set) state += fmt::format(", wakes {}", regular_time_words(part.regular_time));
  if (part.wake == WakeState::not_set) state += ", wake-up not set yet";
  state += part.first_question_asked ? ", first question asked" : ", first question not asked yet";
  return fmt::format("- [{}] {} \u2014 {}\n", part_ready(part) ? "x" : " ", part.label, state);
}

}  // namespace

fs::path setup_record_path(const fs::path& vault) { return vault / "Notes" / "hearthly" / "setting-up.md"; }

SetupState read_setup_state(const fs::path& vault) {
  auto text = platform::read_regular_file(setup_record_path(vault), 4u << 20);
  if (!text || !base::is_valid_utf8(*text)) return {};
  SetupState state;
  state.attempts = read_attempts(decisions::frontmatter_field(*text, "attempts"));
  state.last_round_at = read_time(*text, "last_round_at");
  state.finished_at = read_time(*text, "finished_at");
  state.gave_up_at = read_time(*text, "gave_up_at");
  return state;
}

std::string setup_record_text(const SetupState& state, const std::vector<SetupPart>& parts) {
  std::string text = fmt::format("---\nrecord: setting-up\nattempts: {}\n", state.attempts);
  const std::pair<std::string_view, const std::optional<LocalTime>*> times[] = {
      {"last_round_at", &state.last_round_at}, {"finished_at", &state.finished_at}, {"gave_up_at", &state.gave_up_at}};
  for (const auto& [key, time] : times)
    if (*time) text += fmt::format("{}: {}\n", key, write_minute_time(**time));
  text += "---\n# Setting up what you ticked\n\n";
  text += "Each line in `what-i-help-with.md` that is ticked, and where its setup stands. Kept by the app.\n\n";
  for (const SetupPart& part : parts) text += part_line(part);
  return text;
}

void write_setup_record(const fs::path& vault, const SetupState& state, const std::vector<SetupPart>& parts) {
  const std::string text = setup_record_text(state, parts);
  if (auto current = platform::read_regular_file(setup_record_path(vault), 4u << 20); current && *current == text)
    return;
  if (auto failed = write_note_atomically(setup_record_path(vault), text))
    log::warn(kSetupRecordLog, "Setting up: could not write the record: {}", *failed);
}

std::optional<std::string> setup_progress_line(const fs::path& vault, base::Edition edition) {
  auto list = read_help_list(vault);
  if (!list) return std::nullopt;
  const auto parts = collect_work_streams(vault, edition, *list);
  const std::size_t ready = count_ready_parts(parts);
  if (parts.empty() || ready == parts.size()) return std::nullopt;
  return fmt::format("Setting up what you ticked: {} of {} ready. The rest follow by themselves.", ready, parts.size());
}

void record_setup_round(const fs::path& vault, base::Edition edition, const LocalTime& now) {
  SetupState state = read_setup_state(vault);
  state.attempts += 1;
  state.last_round_at = now;
  std::vector<SetupPart> parts;
  if (auto list = read_help_list(vault)) parts = collect_work_streams(vault, edition, *list);
  write_setup_record(vault, state, parts);
}

}  // namespace qm::services
