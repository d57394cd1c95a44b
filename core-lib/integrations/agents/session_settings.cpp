#include "core-lib/integrations/agents/session_settings.h"

#include <cstdlib>
#include <filesystem>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core-lib/integrations/agents/done_files.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/files.h"

namespace qm::agents {

namespace {

// The person's settings that sign the agent in: its environment and its
// credential helpers. Nothing else of theirs reaches a session.
constexpr std::string_view kCarriedKeys[] = {"env", "apiKeyHelper", "awsAuthRefresh", "awsCredentialExport"};

json::Value read_json_object(std::string_view text) {
  auto value = codec::read_from_text<json::Value>(text);
  if (!value || !value->is_object()) return json::Value::object();
  return std::move(*value);
}

}  // namespace

std::filesystem::path agent_user_settings_path() {
  if (const char* dir = std::getenv("CLAUDE_CONFIG_DIR"); dir && *dir)
    return std::filesystem::path(dir) / "settings.json";
  if (auto home = base::home_dir()) return *home / ".claude" / "settings.json";
  return {};
}

std::optional<std::string> merge_user_settings(std::string_view settings_text, std::string_view user_settings_text) {
  const json::Value user = read_json_object(user_settings_text);
  json::Value merged;
  bool carried = false;
  for (std::string_view key : kCarriedKeys) {
    const json::Value* value = user.find(key);
    if (value == nullptr || value->is_null()) continue;
    if (!carried) merged = read_json_object(settings_text);
    carried = true;
    // The session's own settings win; the person's fill only the gaps.
    if (const json::Value* own = merged.find(key); own != nullptr && !own->is_null()) continue;
    merged[std::string(key)] = *value;
  }
  if (!carried) return std::nullopt;
  return json::to_text(merged);
}

std::filesystem::path session_settings_path(std::string_view session_name) {
  // One file per session: two rounds starting together (one watched, one
  // not) must never read each other's permission hook.
  return sessions_folder_path() / (std::string(session_name) + ".claude-session-settings.json");
}

std::vector<std::string> write_session_settings(std::string_view session_name, std::string_view settings_text) {
  const std::vector<std::string> sources = {"--setting-sources", "project,local"};
  std::string user;
  if (const auto path = agent_user_settings_path(); !path.empty()) {
    user = base::read_bounded(path, base::FileKind::note).value_or("");
  }
  const std::optional<std::string> merged = merge_user_settings(settings_text, user);
  if (auto folder = sessions_folder()) {
    auto path = session_settings_path(session_name);
    // A file of this session alone, read once by its agent at start: made
    // new and private like the launch script beside it, with no flush to
    // the disk on the way (a session does not outlive a power cut either).
    std::error_code ec;
    std::filesystem::remove(path, ec);  // a stale file of an earlier session of this name
    if (auto written = platform::write_new_private_file(path, merged ? *merged : settings_text)) {
      std::vector<std::string> out = sources;
      out.insert(out.end(), {"--settings", base::lossy_utf8(path.string())});
      return out;
    } else {
      log::warn("quillmoor::integrations::claude::settings", "could not write the session settings of {}: {}",
                session_name, written.error().display());
    }
  }
  // The person's credentials never go on a command line: a session whose
  // file could not be written reads their own settings for them instead.
  if (merged) return {"--settings", std::string(settings_text)};
  std::vector<std::string> out = sources;
  out.insert(out.end(), {"--settings", std::string(settings_text)});
  return out;
}

}  // namespace qm::agents
