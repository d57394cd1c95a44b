// Where the studios of a vault lie: the vault's edition and its studios
// folder, for the studio briefs and the studio list alike.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qm::services {

// The edition's display name and its studios folder ("Notes/lurewell/studios"
// or "Notes/quillmoor/studios"); no folder for an edition without studios.
struct StudioHome {
  std::string edition;
  std::optional<std::string> folder;
};
StudioHome studio_home(const std::filesystem::path& vault);

}  // namespace qm::services
