#include "core-lib/integrations/agents/session_settings.h"

#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/utils/atomic_write.h"
#include "core-lib/utils/log.h"
#include "core-lib/utils/text.h"

namespace qm::agents {

std::filesystem::path session_settings_path(std::string_view session_name) {
  // One file per session: two rounds starting together (one watched, one
  // not) must never read each other's permission hook.
  return sessions_folder_path() / (std::string(session_name) + ".claude-session-settings.json");
}

std::vector<std::string> write_session_settings(std::string_view session_name, std::string_view settings_text) {
  const std::vector<std::string> sources = {"--setting-sources", "project,local"};
  if (auto folder = sessions_folder()) {
    auto path = session_settings_path(session_name);
    if (auto written = utils::write_file_atomically(path, settings_text)) {
      std::vector<std::string> out = sources;
      out.insert(out.end(), {"--settings", utils::lossy_utf8(path.string())});
      return out;
    } else {
      log::warn("qm::agents::settings", "could not write the session settings of {}: {}", session_name,
                written.error().display());
    }
  }
  std::vector<std::string> out = sources;
  out.insert(out.end(), {"--settings", std::string(settings_text)});
  return out;
}

}  // namespace qm::agents
