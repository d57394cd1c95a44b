#include "desktop-app/daemon_link/engine_setting.h"

#include <optional>

#include "codec/json_reader.h"
#include "base/paths.h"
#include "base/text.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "platform/files.h"

namespace qm::desktop {

namespace {

std::optional<json::Value> vault_config(const std::filesystem::path& vault) {
  auto text = platform::read_regular_file(base::vault_config_dir(vault) / "config.json", 4u << 20);
  if (!text) return std::nullopt;
  auto config = json::parse(*text);
  if (!config || !config->is_object()) return std::nullopt;
  return std::move(*config);
}

std::optional<std::string> text_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->as_string().view());
}

}  // namespace

bool codex_configured() { return read_agent_harness_setting(vault_root_dir()); }

bool read_agent_harness_setting(const std::filesystem::path& vault) {
  auto config = vault_config(vault);
  return config && text_member(*config, "agent_harness") == "codex";
}

std::string agent_harness_state(const std::filesystem::path& vault) {
  auto config = vault_config(vault);
  if (!config) return "anthropic";
  if (text_member(*config, "agent_harness") == "codex") return "codex";
  const auto backend = text_member(*config, "claude_backend");
  if (backend == "ollama_local" || backend == "ollama_cloud") return *backend;
  return "anthropic";
}

std::string agent_sign_in_command(const std::filesystem::path& vault) {
  const bool codex = read_agent_harness_setting(vault);
  // The rounds' own agent folder in the vault's settings folder, where the
  // vault's daemon points every round: the sign-in lands where the next
  // round finds it, never in the person's own ~/.claude or ~/.codex.
  const std::filesystem::path folder = base::vault_config_dir(vault) / (codex ? "codex" : "claude");
  std::error_code ec;
  // Made only in a folder that is a vault: a vault moved away while the
  // window was open is not begun again at the old place.
  if (!std::filesystem::is_directory(folder, ec) && is_vault_dir(vault) &&
      std::filesystem::create_directories(folder, ec)) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  std::string prefix;
  if (std::filesystem::is_directory(folder, ec)) {
    prefix = std::string("export ") + (codex ? "CODEX_HOME=" : "CLAUDE_CONFIG_DIR=") +
             base::shell_single_quoted(folder.string()) + "; ";
  }
  return prefix + "export PATH=\"$HOME/.local/bin:$PATH\"; " + (codex ? "codex login" : "claude auth login");
}

}  // namespace qm::desktop
