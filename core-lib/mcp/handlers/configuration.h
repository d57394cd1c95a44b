// The configuration and the program's own logs for the agent: showing the
// configuration with its credentials masked, changing the keys an agent may
// change, setting the person's language, and the tails of the logs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core-lib/mcp/tool_table.h"
#include "core/models/tool_params_services.h"
#include "core/models/tool_params_settings.h"

namespace qm::mcp::handlers {

inline constexpr std::string_view kSecretMask = "********";

ToolAnswer get_config(const ToolServer& server);
ToolAnswer update_config(const ToolServer& server, const models::UpdateConfigParams& p);
ToolAnswer set_language(const ToolServer& server, const models::SetLanguageParams& p);
ToolAnswer read_app_logs(const ToolServer& server, const models::ReadAppLogsParams& p);

// The configuration file's text with every credential masked: as a JSON
// document when it is one, else the raw text with the credential values
// after their keys replaced.
std::string masked_config_text(std::string_view text, bool& was_json);

// One log's section: its heading with "(last X of T lines)", its path and
// its last `lines` lines, read from the end of the file.
struct LogSection {
  std::string text;
  bool exists = false;
};
LogSection log_tail_section(std::string_view title, const std::filesystem::path& path, std::uint32_t lines);

// The program's log that the logs tool and the bug report read: inside a
// round the round's own (where this tool server and the round's hooks log),
// else "daemon.log" beside the app's log.
std::filesystem::path tool_server_daemon_log(const ToolServer& server);

extern const std::string_view kGetConfigDescription;
extern const std::string_view kUpdateConfigDescription;
extern const std::string_view kSetLanguageDescription;
extern const std::string_view kReadAppLogsDescription;

}  // namespace qm::mcp::handlers
