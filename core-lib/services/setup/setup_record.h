// The household set-up's record, Notes/hearthly/setting-up.md: its counters
// (rounds started, when the last one started, when it finished or gave up)
// and one line per ticked part saying where its set-up stands; and the
// progress line the areas overview shows while the set-up is unfinished.
//
//   SetupState state = read_setup_state(vault);
//   write_setup_record(vault, state, parts);     // written only when changed
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/services/setup/setup_parts.h"
#include "core-lib/services/maps/wakeup_schedule.h"
#include "base/edition.h"

namespace qm::services {

struct SetupState {
  std::uint32_t attempts = 0;
  std::optional<LocalTime> last_round_at{};
  std::optional<LocalTime> finished_at{};
  std::optional<LocalTime> gave_up_at{};
  friend bool operator==(const SetupState&, const SetupState&) = default;
};

std::filesystem::path setup_record_path(const std::filesystem::path& vault);

SetupState read_setup_state(const std::filesystem::path& vault);
std::string setup_record_text(const SetupState& state, const std::vector<SetupPart>& parts);
// Writes the record when its text differs from the stored one; a failure is
// logged.
void write_setup_record(const std::filesystem::path& vault, const SetupState& state,
                        const std::vector<SetupPart>& parts);

// "Setting up what you ticked: {ready} of {total} ready. The rest follow by
// themselves." while some ticked part is not ready; none otherwise.
std::optional<std::string> setup_progress_line(const std::filesystem::path& vault, base::Edition edition);

// After a set-up round was started (or failed to start): one more attempt,
// started now.
void record_setup_round(const std::filesystem::path& vault, base::Edition edition, const LocalTime& now);

}  // namespace qm::services
