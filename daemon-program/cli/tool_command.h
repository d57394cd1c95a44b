// The two commands of the tool server: `mcp-server`, which serves the coding
// agent that started the program over standard input and output, and
// `tool NAME key=value…`, which runs the same server inside the command and
// talks to it over a socket pair with the same JSON-RPC lines, so the command
// line shows exactly the tools and schemas the server offers.
//
//   tool                      the list of tools
//   tool help NAME            what a tool does and its arguments
//   tool NAME a=1 b=text      a call; also `tool NAME @args.json`, `tool NAME -` (stdin)
//
// Rules: standard output of `mcp-server` carries protocol lines only (standard
// output is moved aside and fd 1 points at standard error while serving);
// a tool's own error (`isError`) is printed alone on standard error and ends
// the process with status 1.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "core-lib/mcp/handlers/tool_server.h"
#include "platform/error.h"
#include "platform/system.h"

namespace qm::cli {

// The `mcp-server` command; `extra` adds tools (tests).
Result<void> run_mcp_server(const mcp::ToolRegistrar& extra = {});

// The folder access lines `mcp-server` writes on standard error first; the
// probed folders belong to macOS, so on any other `os` there are none.
std::string folder_probe_report(std::string_view os = platform::kOsWord);

// What `tool` prints: `out` on standard output, or the tool's own failure
// text (`tool_failed`) on standard error with status 1.
struct ToolRun {
  std::string out;
  bool tool_failed = false;
};

// The `tool` command's work on its words; `read_stdin` is called only when
// the arguments come from standard input. Failures are the command's errors
// ("No tool called `x`. ...").
Result<ToolRun> run_tool_words(const std::vector<std::string>& words, std::string_view program,
                               const std::function<Result<std::string>()>& read_stdin,
                               const mcp::ToolRegistrar& extra = {});

// The `tool` command: prints, and ends with status 1 on a tool's failure.
Result<void> run_tool_command(const std::vector<std::string>& words, const mcp::ToolRegistrar& extra = {});

// The listing and the help of the `tool` command.
std::string tool_list_text(const std::vector<json::Value>& tools, std::string_view program);
std::string tool_help_text(const json::Value& tool, std::string_view program);

// The program's name as the first process argument gives it, without its
// folder and last extension; "app" without one.
std::string program_word();

}  // namespace qm::cli
