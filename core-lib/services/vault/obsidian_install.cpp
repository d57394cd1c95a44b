#include "core-lib/services/vault/obsidian_install.h"

#include <fmt/core.h>

#include <array>
#include <system_error>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/services/vault/vault_skeleton.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"

namespace qm::services {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kObsidianInstallLog = "quillmoor::services::obsidian_install";

constexpr std::string_view kManifest =
    "{\n"
    "  \"id\": \"quillmoor-ai\",\n"
    "  \"name\": \"Quillmoor\",\n"
    "  \"version\": \"0.1.0\",\n"
    "  \"minAppVersion\": \"0.15.0\",\n"
    "  \"description\": \"Time tracking parser and orientation board for Quillmoor\",\n"
    "  \"author\": \"Quillmoor\",\n"
    "  \"authorUrl\": \"https://tallyfern.app\",\n"
    "  \"isDesktopOnly\": false\n"
    "}\n";

// The plug-in's code as its own build ships it: CommonJS for the note app's
// loader. It marks time-log lines the parser cannot read and opens the
// orientation board.
constexpr std::string_view kMainJs =
    "'use strict';\n"
    "var obsidian = require('obsidian');\n"
    "\n"
    "var TIME_LINE = /^\\s*[-*]\\s*(\\d{1,2}:\\d{2})\\s*(?:-|\\u2013)\\s*(\\d{1,2}:\\d{2})\\s+(.+)$/;\n"
    "\n"
    "function timeLogErrors(text) {\n"
    "  var errors = [];\n"
    "  text.split('\\n').forEach(function (line, index) {\n"
    "    if (/^\\s*[-*]\\s*\\d/.test(line) && !TIME_LINE.test(line)) errors.push(index);\n"
    "  });\n"
    "  return errors;\n"
    "}\n"
    "\n"
    "class QuillmoorPlugin extends obsidian.Plugin {\n"
    "  async onload() {\n"
    "    this.settings = Object.assign({ timeLogFolder: 'time-logs' }, await this.loadData());\n"
    "    this.addCommand({\n"
    "      id: 'open-orientation-board',\n"
    "      name: 'Open orientation board',\n"
    "      callback: () => this.app.workspace.openLinkText('orientation-board', '', false),\n"
    "    });\n"
    "    this.addCommand({\n"
    "      id: 'check-time-log',\n"
    "      name: 'Check this time log',\n"
    "      editorCallback: (editor) => {\n"
    "        var errors = timeLogErrors(editor.getValue());\n"
    "        new obsidian.Notice(errors.length ? errors.length + ' line(s) could not be read' : 'Time log reads "
    "cleanly');\n"
    "      },\n"
    "    });\n"
    "  }\n"
    "}\n"
    "\n"
    "module.exports = QuillmoorPlugin;\n";

constexpr std::string_view kStylesCss =
    ".time-log-error-line {\n"
    "  background-color: rgba(255, 191, 0, 0.1);\n"
    "  border-left: 3px solid rgba(255, 191, 0, 0.5);\n"
    "}\n"
    ".time-log-error-widget {\n"
    "  cursor: help;\n"
    "  margin-left: 0.5em;\n"
    "  font-size: 1.1em;\n"
    "  opacity: 0.8;\n"
    "}\n"
    ".time-log-error-widget:hover {\n"
    "  opacity: 1;\n"
    "}\n"
    ".frontmatter-editor-modal {\n"
    "  min-width: 400px;\n"
    "}\n"
    ".frontmatter-editor-modal h2 {\n"
    "  margin-bottom: 0.5em;\n"
    "}\n"
    ".frontmatter-editor-filename {\n"
    "  color: var(--text-muted);\n"
    "  font-size: 0.9em;\n"
    "  margin-bottom: 1.5em;\n"
    "  word-break: break-all;\n"
    "}\n"
    ".frontmatter-suggest-container {\n"
    "  display: flex;\n"
    "  flex-direction: column;\n"
    "  width: 100%;\n"
    "}\n"
    ".frontmatter-suggest-input {\n"
    "  width: 100%;\n"
    "  padding: 6px 10px;\n"
    "  border: 1px solid var(--background-modifier-border);\n"
    "  border-radius: 4px;\n"
    "  background: var(--background-primary);\n"
    "  color: var(--text-normal);\n"
    "  font-size: 14px;\n"
    "}\n"
    ".frontmatter-suggest-input:focus {\n"
    "  border-color: var(--interactive-accent);\n"
    "  outline: none;\n"
    "}\n"
    ".frontmatter-editor-buttons {\n"
    "  display: flex;\n"
    "  justify-content: flex-end;\n"
    "  gap: 10px;\n"
    "  margin-top: 1.5em;\n"
    "  padding-top: 1em;\n"
    "  border-top: 1px solid var(--background-modifier-border);\n"
    "}\n"
    ".frontmatter-editor-buttons button {\n"
    "  padding: 8px 16px;\n"
    "}\n";

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kFiles = {
    {{"manifest.json", kManifest}, {"main.js", kMainJs}, {"styles.css", kStylesCss}}};

std::optional<std::string> version_of(std::string_view manifest) {
  auto value = json::parse(manifest);
  if (!value) return std::nullopt;
  const json::Value* version = value->find("version");
  if (version == nullptr || !version->is_string()) return std::nullopt;
  return version->as_string();
}

Result<void> enable_plugin(const fs::path& notes) {
  const fs::path path = notes / ".obsidian" / "community-plugins.json";
  json::Array ids;
  if (entry_present(path)) {
    Result<std::string> text = base::read_bounded(path, base::FileKind::configuration);
    if (!text) return fail(std::move(text.error()).context(fmt::format("read {}", path.string())));
    if (auto parsed = json::parse(*text); parsed && parsed->is_array()) {
      bool all_text = true;
      for (const json::Value& v : parsed->as_array()) all_text = all_text && v.is_string();
      if (all_text) ids = parsed->as_array();
    }
  }
  for (const json::Value& id : ids) {
    if (id.as_string() == kObsidianPluginId) return {};
  }
  ids.emplace_back(std::string(kObsidianPluginId));
  if (auto written =
          base::write_file_atomically(path, json::to_text(json::Value(std::move(ids)), json::Layout::pretty));
      !written) {
    return fail(std::move(written.error()).context(fmt::format("write {}", path.string())));
  }
  return {};
}

}  // namespace

fs::path obsidian_plugin_dir(const fs::path& notes) {
  return notes / ".obsidian" / "plugins" / std::string(kObsidianPluginId);
}

bool obsidian_plugin_installed(const fs::path& notes) {
  const fs::path dir = obsidian_plugin_dir(notes);
  return entry_present(dir / "manifest.json") && entry_present(dir / "main.js");
}

std::optional<std::string> builtin_plugin_version() { return version_of(kManifest); }

std::uint64_t builtin_plugin_size() { return kManifest.size() + kMainJs.size() + kStylesCss.size(); }

std::optional<std::string> installed_plugin_version(const fs::path& notes) {
  if (!obsidian_plugin_installed(notes)) return std::nullopt;
  Result<std::string> text =
      base::read_bounded(obsidian_plugin_dir(notes) / "manifest.json", base::FileKind::configuration);
  return text ? version_of(*text) : std::nullopt;
}

Result<PluginInstallResult> install_obsidian_plugin(const fs::path& notes) {
  if (!entry_present(notes)) {
    return fail(
        fmt::format("Notes folder does not exist at {}. Set up the data folder first (Settings \xe2\x86\x92 "
                    "Migrations).",
                    notes.string()));
  }
  PluginInstallResult result{.plugin_dir = obsidian_plugin_dir(notes),
                             .freshly_installed = false,
                             .preserved_user_settings = false,
                             .bytes_written = 0};
  result.freshly_installed = !entry_present(result.plugin_dir);
  // data.json is never written here: the three files are replaced one by
  // one, so the person's settings stay as Obsidian left them.
  result.preserved_user_settings =
      entry_present(result.plugin_dir / "data.json") &&
      base::read_bounded(result.plugin_dir / "data.json", base::FileKind::configuration).has_value();
  if (auto made = base::create_folders(result.plugin_dir); !made) {
    return fail(std::move(made.error()).context(fmt::format("create plugin dir {}", result.plugin_dir.string())));
  }
  for (const auto& [name, text] : kFiles) {
    const fs::path file = result.plugin_dir / name;
    if (auto written = base::write_file_atomically(file, text); !written) {
      return fail(std::move(written.error()).context(fmt::format("write {}", file.string())));
    }
    result.bytes_written += text.size();
  }
  if (auto enabled = enable_plugin(notes); !enabled) {
    return fail(std::move(enabled.error()).context("update community-plugins.json"));
  }
  log::info(kObsidianInstallLog,
            "obsidian plugin installed plugin_dir={} freshly_installed={} preserved_user_settings={} "
            "bytes_written={}",
            result.plugin_dir.string(), result.freshly_installed, result.preserved_user_settings, result.bytes_written);
  return result;
}

}  // namespace qm::services
