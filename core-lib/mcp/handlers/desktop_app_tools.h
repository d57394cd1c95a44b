// The tools that reach the desktop application: a script run in its web view
// through its local endpoint (port 21435, with the token it leaves in the
// app's temporary folder), and a transcription opened in its viewer through
// the vault's daemon, and a screenshot of the screen. Without the
// application they say so.
//
//   eval_frontend(server, {.js = "document.title"});   // the endpoint's JSON, indented
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>
#include <string_view>

#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_media.h"
#include "core/models/tool_params_services.h"

namespace qm::mcp::handlers {

extern const std::string_view kEvalFrontendDescription;
extern const std::string_view kOpenTranscriptionDescription;
extern const std::string_view kScreenshotFrontendDescription;

inline constexpr std::uint16_t kFrontendEvalPort = 21435;

ToolAnswer eval_frontend(const ToolServer& server, const models::EvalFrontendParams& params);
// The same, to an endpoint on another loopback port.
ToolAnswer eval_frontend_at(std::uint16_t port, const models::EvalFrontendParams& params);
// The whole screen as a PNG image part, from the screen-capture program
// (`program` with `leading_args` and the file to write).
ToolAnswer screenshot_frontend(const ToolServer& server);
ToolAnswer screenshot_frontend_with(const std::filesystem::path& program, const std::vector<std::string>& leading_args);
ToolAnswer open_transcription(const ToolServer& server, const models::OpenTranscriptionParams& params);

}  // namespace qm::mcp::handlers
