// Identities and their sources in the configuration: creating and listing
// identities, choosing the active one, adding and removing cloud and device
// sources (with their folders under the registry folder), and the mounted
// volumes that could become device sources.
#pragma once

#include <filesystem>
#include <string_view>

#include "core-lib/mcp/tool_table.h"
#include "core/models/tool_params_settings.h"

namespace qm::mcp::handlers {

ToolAnswer create_identity(const ToolServer& server, const models::CreateIdentityParams& p);
ToolAnswer list_identities(const ToolServer& server);
ToolAnswer set_active_identity(const ToolServer& server, const models::SetActiveIdentityParams& p);
ToolAnswer add_cloud_source(const ToolServer& server, const models::AddCloudSourceParams& p);
ToolAnswer add_device_source(const ToolServer& server, const models::AddDeviceSourceParams& p);
ToolAnswer remove_cloud_source(const ToolServer& server, const models::RemoveSourceParams& p);
ToolAnswer remove_device_source(const ToolServer& server, const models::RemoveSourceParams& p);
ToolAnswer detect_volumes(const ToolServer& server);
// The listing of the folders under `volumes` (tests give their own).
ToolAnswer detect_volumes_in(const ToolServer& server, const std::filesystem::path& volumes);

extern const std::string_view kCreateIdentityDescription;
extern const std::string_view kListIdentitiesDescription;
extern const std::string_view kSetActiveIdentityDescription;
extern const std::string_view kAddCloudSourceDescription;
extern const std::string_view kAddDeviceSourceDescription;
extern const std::string_view kRemoveCloudSourceDescription;
extern const std::string_view kRemoveDeviceSourceDescription;
extern const std::string_view kDetectVolumesDescription;

}  // namespace qm::mcp::handlers
