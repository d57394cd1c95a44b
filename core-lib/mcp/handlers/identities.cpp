#include "core-lib/mcp/handlers/identities.h"

#include <fmt/core.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "core-lib/mcp/handlers/source_slug.h"
#include "core-lib/mcp/handlers/support.h"
#include "core-lib/services/vault/vault_fence.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core/models/vault_layout.h"

namespace qm::mcp::handlers {

const std::string_view kCreateIdentityDescription =
    "Create a new identity (a person or a group such as a family) whose material the vault holds. The first "
    "identity becomes the active one.";
const std::string_view kListIdentitiesDescription =
    "List all configured identities with their cloud and device sources. Shows which identity is active and what "
    "sources are connected.";
const std::string_view kSetActiveIdentityDescription = "Set the active identity.";
const std::string_view kAddCloudSourceDescription =
    "Add a cloud source (a cloud photo or file service) to an identity, with its folder in the registry.";
const std::string_view kAddDeviceSourceDescription =
    "Add a device source (an external drive with its partitions) to an identity, with a registry folder per "
    "partition.";
const std::string_view kRemoveCloudSourceDescription = "Remove a cloud source by its id. Its folder stays.";
const std::string_view kRemoveDeviceSourceDescription = "Remove a device source by its id. Its folders stay.";
const std::string_view kDetectVolumesDescription =
    "Detect mounted volumes (external drives, USB sticks) that could be added as device sources. Shows which "
    "volumes are already configured.";

namespace {

// Why the source's folder could not be made where the fence admits it.
std::optional<std::string> registry_folder_refusal(const services::VaultFence& fence,
                                                   const std::filesystem::path& folder) {
  auto made = fence.make_folders(folder);
  if (made) return std::nullopt;
  return made.error().display();
}

bool has_identity(const models::AppConfig& config, std::string_view id) {
  return std::ranges::any_of(config.identities, [&](const models::Identity& i) { return i.id == id; });
}

std::string folder_refusal(std::string_view what, std::string_view value) {
  return fmt::format(
      "{} '{}' cannot be a folder name: use 1 to 64 letters, digits, '-' and '_', starting with a letter or digit "
      "(for example me-personal). Nothing was changed.",
      what, value);
}

// "<base>-<n>" with n one more than the count of sources, or the next free
// number when a source already has that id (after a removal).
template <class Source>
std::string next_source_id(std::string_view base, const std::vector<Source>& sources) {
  for (std::size_t n = sources.size() + 1;; ++n) {
    std::string id = fmt::format("{}-{}", base, n);
    if (std::ranges::none_of(sources, [&](const Source& s) { return s.id == id; })) return id;
  }
}

std::string path_text(const std::filesystem::path& path) { return base::lossy_utf8(path.string()); }

}  // namespace

ToolAnswer create_identity(const ToolServer& server, const models::CreateIdentityParams& p) {
  if (!is_safe_folder_name(p.id)) return tool_error(folder_refusal("Identity id", p.id));
  auto turn = take_config_turn(server.config_path);
  if (!turn) return std::unexpected(std::move(turn.error()));
  auto config = load_app_config(server.config_path);
  if (!config) return std::unexpected(std::move(config.error()));
  if (has_identity(*config, p.id)) return tool_error("Identity '" + p.id + "' already exists");
  const bool first = config->identities.empty();
  config->identities.push_back(models::Identity{.id = p.id,
                                                .display_name = p.display_name,
                                                .created_at = timestamp_now(),
                                                .is_default = first,
                                                .demo_dataset_root = p.demo_dataset_root});
  if (first || p.set_active.value_or(true)) config->active_identity_id = p.id;
  if (auto saved = save_app_config(server.config_path, *config); !saved) return std::unexpected(saved.error());
  return reply("Created identity '" + p.display_name + "' (" + p.id + ")" + (first ? " \u2014 set as active" : ""));
}

ToolAnswer list_identities(const ToolServer& server) {
  auto config = load_app_config(server.config_path);
  if (!config) return std::unexpected(std::move(config.error()));
  std::string text = "## Identities\n\n";
  if (config->identities.empty())
    return reply(text + "No identities configured. Use `create_identity` to create one.\n");
  for (const models::Identity& identity : config->identities) {
    text += "### " + identity.display_name + " (" + identity.id + ")";
    if (config->active_identity_id == identity.id) text += " \u2726 ACTIVE";
    text += "\nCreated: " + identity.created_at + "\n\n";
    std::string clouds;
    for (const models::CloudSource& s : config->cloud_sources)
      if (s.identity_id == identity.id)
        clouds += fmt::format("- {} ({}) \u2014 {} | tokens: {} historical\n", s.label, s.id, s.provider,
                              s.known_tokens.size());
    if (!clouds.empty()) text += "**Cloud Sources:**\n" + clouds + "\n";
    std::string devices;
    for (const models::DeviceSource& d : config->device_sources) {
      if (d.identity_id != identity.id) continue;
      std::string parts;
      for (const models::Partition& part : d.partitions)
        parts += (parts.empty() ? "" : ", ") + part.name + " (" + part.mount_point.value_or("not mounted") + ")";
      devices += "- " + d.label + " (" + d.id + ") \u2014 partitions: " + parts + "\n";
    }
    if (!devices.empty()) text += "**Device Sources:**\n" + devices + "\n";
  }
  return reply(std::move(text));
}

ToolAnswer set_active_identity(const ToolServer& server, const models::SetActiveIdentityParams& p) {
  auto turn = take_config_turn(server.config_path);
  if (!turn) return std::unexpected(std::move(turn.error()));
  auto config = load_app_config(server.config_path);
  if (!config) return std::unexpected(std::move(config.error()));
  if (!has_identity(*config, p.id)) return tool_error("Identity '" + p.id + "' not found");
  config->active_identity_id = p.id;
  if (auto saved = save_app_config(server.config_path, *config); !saved) return std::unexpected(saved.error());
  return reply("Active identity set to '" + p.id + "'");
}

ToolAnswer add_cloud_source(const ToolServer& server, const models::AddCloudSourceParams& p) {
  auto turn = take_config_turn(server.config_path);
  if (!turn) return std::unexpected(std::move(turn.error()));
  auto config = load_app_config(server.config_path);
  if (!config) return std::unexpected(std::move(config.error()));
  if (!has_identity(*config, p.identity_id)) return tool_error("Identity '" + p.identity_id + "' not found");
  // Both name folders under the registry folder.
  if (!is_safe_folder_name(p.identity_id)) return tool_error(folder_refusal("Identity id", p.identity_id));
  if (!is_safe_folder_name(p.provider)) return tool_error(folder_refusal("Provider", p.provider));
  const std::string now = timestamp_now();
  models::CloudSource source{.id = next_source_id(p.provider, config->cloud_sources),
                             .identity_id = p.identity_id,
                             .provider = p.provider,
                             .label = p.label,
                             .auth_token = std::nullopt,
                             .known_tokens = {},
                             .content_types = p.content_types.value_or(std::vector<std::string>{}),
                             .created_at = now,
                             .last_seen = now};
  const std::filesystem::path folder = server.registry_dir / models::cloud_source_dir(source);
  // A folder of the registry linked out of the vault gets nothing made in it.
  const services::VaultFence fence = services::VaultFence::for_registry(server.registry_dir, &*config);
  if (auto refused = registry_folder_refusal(fence, folder)) return tool_error(*refused);
  config->cloud_sources.push_back(source);
  if (auto saved = save_app_config(server.config_path, *config); !saved) return std::unexpected(saved.error());
  return reply("Added cloud source '" + p.label + "' (" + source.id + ") to identity '" + p.identity_id +
               "'\nRegistry path: " + path_text(folder));
}

ToolAnswer add_device_source(const ToolServer& server, const models::AddDeviceSourceParams& p) {
  auto turn = take_config_turn(server.config_path);
  if (!turn) return std::unexpected(std::move(turn.error()));
  auto config = load_app_config(server.config_path);
  if (!config) return std::unexpected(std::move(config.error()));
  if (unattended_session())
    return tool_error(
        "Refused: this session runs with nobody watching, and adding a source is the person's decision. Ask them "
        "with a question card instead.");
  if (!has_identity(*config, p.identity_id)) return tool_error("Identity '" + p.identity_id + "' not found");
  if (!is_safe_folder_name(p.identity_id)) return tool_error(folder_refusal("Identity id", p.identity_id));
  const std::string slug = source_slug(p.device_name);
  if (slug.empty()) return tool_error(folder_refusal("Device name", p.device_name));
  models::DeviceSource source{.id = next_source_id(slug, config->device_sources),
                              .identity_id = p.identity_id,
                              .device_name = slug,
                              .label = p.label,
                              .partitions = {},
                              .created_at = timestamp_now(),
                              .last_seen = std::nullopt};
  source.last_seen = source.created_at;
  for (const models::McpPartitionInput& in : p.partitions) {
    std::string name = source_slug(in.name);
    if (name.empty()) return tool_error(folder_refusal("Partition name", in.name));
    source.partitions.push_back(models::Partition{std::move(name), in.mount_point, in.volume_uuid});
  }
  std::string paths;
  const services::VaultFence fence = services::VaultFence::for_registry(server.registry_dir, &*config);
  for (const models::Partition& partition : source.partitions) {
    const std::filesystem::path folder = server.registry_dir / models::device_source_dir(source, partition);
    if (auto refused = registry_folder_refusal(fence, folder)) return tool_error(*refused);
    paths += "\n  - " + path_text(folder);
  }
  config->device_sources.push_back(source);
  if (auto saved = save_app_config(server.config_path, *config); !saved) return std::unexpected(saved.error());
  return reply("Added device source '" + p.label + "' (" + source.id + ") to identity '" + p.identity_id +
               "'\nRegistry paths:" + paths);
}

namespace {

template <class Source>
ToolAnswer remove_source(const ToolServer& server, std::vector<Source> models::AppConfig::*list, std::string_view kind,
                         const std::string& id) {
  auto turn = take_config_turn(server.config_path);
  if (!turn) return std::unexpected(std::move(turn.error()));
  auto config = load_app_config(server.config_path);
  if (!config) return std::unexpected(std::move(config.error()));
  if (std::erase_if((*config).*list, [&](const Source& s) { return s.id == id; }) == 0)
    return tool_error(std::string(kind) + " source '" + id + "' not found");
  if (auto saved = save_app_config(server.config_path, *config); !saved) return std::unexpected(saved.error());
  return reply("Removed " + base::ascii_lower(kind) + " source '" + id + "'");
}

}  // namespace

ToolAnswer remove_cloud_source(const ToolServer& server, const models::RemoveSourceParams& p) {
  return remove_source(server, &models::AppConfig::cloud_sources, "Cloud", p.source_id);
}

ToolAnswer remove_device_source(const ToolServer& server, const models::RemoveSourceParams& p) {
  return remove_source(server, &models::AppConfig::device_sources, "Device", p.source_id);
}

ToolAnswer detect_volumes_in(const ToolServer& server, const std::filesystem::path& volumes) {
  auto config = load_app_config(server.config_path);
  if (!config) return std::unexpected(std::move(config.error()));
  std::string text = "## Detected Volumes\n\n";
  bool any = false;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(volumes, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_directory(kind)) continue;
    const std::string name = base::is_valid_utf8(it->path().filename().string()) ? it->path().filename().string() : "";
    if (name == "Macintosh HD" || name == "Macintosh HD - Data") continue;
    const std::string path = path_text(it->path());
    bool configured = false;
    for (const models::DeviceSource& d : config->device_sources)
      for (const models::Partition& part : d.partitions) configured = configured || part.mount_point == path;
    text += "- **" + name + "** \u2014 `" + path + "` [" +
            (configured ? "\u2713 configured" : "\u25cb not configured") + "]\n";
    any = true;
  }
  if (!any) text += "No external volumes detected.\n";
  return reply(std::move(text));
}

ToolAnswer detect_volumes(const ToolServer& server) { return detect_volumes_in(server, "/Volumes"); }

}  // namespace qm::mcp::handlers
