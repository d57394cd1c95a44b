// What the household set-up asks of the areas and workstreams of the vault:
// the areas of Notes/hearthly/areas.md, a part's workstream made, a job
// handed to a workstream, whether a workstream has its charter; the active
// identity's questions folder and the streams card's text.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/setup/setup_parts.h"

namespace qm::services {

struct AreaView {
  std::string slug;
  std::string name;
  bool runs_unset = true;  // still worked in tabs: the set-up may mark it "runs: here"
};

std::vector<AreaView> hearthly_areas(const std::filesystem::path& vault);
bool workstream_charter_exists(const std::filesystem::path& vault, std::string_view name);
// The part's workstream, named `part.name`, titled by its label, in its area,
// waking at its regular time's words; started `today` (YYYY-MM-DD).
std::expected<void, std::string> make_part_workstream(const std::filesystem::path& vault, const SetupPart& part,
                                                      const std::string& today);
// The job file's vault path, or the error text.
std::expected<std::string, std::string> hand_over_job(const std::filesystem::path& vault, std::string_view workstream,
                                                      std::string_view title, std::string_view job,
                                                      const std::string& from, const std::string& created);

// The configured active identity's questions folder; none without one.
std::optional<std::filesystem::path> active_questions_folder(const std::filesystem::path& vault);

// The card "work-streams" that asks the person what they are working on.
std::string work_streams_card_text(std::string_view asked_at);

}  // namespace qm::services
