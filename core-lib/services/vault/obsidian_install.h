// The system's plug-in for the note app, carried in the daemon as three
// files and installed into the Obsidian vault the notes folder forms
// (<notes>/.obsidian/plugins/quillmoor-ai), enabled in the app's list of
// community plug-ins. The person's plug-in settings (data.json) are never
// touched.
//
//   auto done = install_obsidian_plugin(notes);   // Installed/Updated
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::services {

inline constexpr std::string_view kObsidianPluginId = "quillmoor-ai";

struct PluginInstallResult {
  std::filesystem::path plugin_dir;
  bool freshly_installed = false;
  bool preserved_user_settings = false;
  std::uint64_t bytes_written = 0;
};

std::filesystem::path obsidian_plugin_dir(const std::filesystem::path& notes);
// manifest.json and main.js are both there.
bool obsidian_plugin_installed(const std::filesystem::path& notes);
// The built-in manifest's "version".
std::optional<std::string> builtin_plugin_version();
// The three built-in files' total length.
std::uint64_t builtin_plugin_size();

Result<PluginInstallResult> install_obsidian_plugin(const std::filesystem::path& notes);

// The "version" of the installed manifest; none when absent or unreadable.
std::optional<std::string> installed_plugin_version(const std::filesystem::path& notes);

}  // namespace qm::services
