#include "core-lib/services/studios/studio_home.h"

#include "base/edition.h"
#include "base/paths.h"

namespace qm::services {

namespace fs = std::filesystem;

StudioHome studio_home(const fs::path& vault) {
  std::error_code ec;
  const auto edition = base::detect_vault_edition(vault);
  if (!edition) {
    // A current vault; an old Quillmoor vault keeps its own studios folder.
    if (!fs::is_directory(vault / base::kVaultSettingsFolder, ec) && fs::is_directory(vault / ".quillmoor", ec)) {
      return {"Quillmoor", "Notes/quillmoor/studios"};
    }
    return {"Tallyfern", "Notes/lurewell/studios"};
  }
  const std::string name(base::edition_display_name(*edition));
  if (*edition == base::Edition::Lurewell) return {name, "Notes/lurewell/studios"};
  return {name, std::nullopt};
}

}  // namespace qm::services
