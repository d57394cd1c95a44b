#include "daemon-program/cli/tool_command.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/core.h>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/mcp/cli_bridge.h"
#include "core-lib/mcp/server.h"
#include "base/text.h"
#include "daemon-program/cli/helper_commands.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/signals.h"
#include "platform/system.h"

namespace qm::cli {
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// The folder access probe of `mcp-server`.

struct Probe {
  std::string label;
  std::string path;
};

// The places probed are the other platform's protected folders (external
// drives under /Volumes, the Voice Memos and Messages stores); on this
// platform none of them exists, so nothing is probed or printed.
std::vector<Probe> probe_list(std::string_view os) {
  if (os != "macos") return {};
  const fs::path home = platform::home_folder().value_or(fs::path());
  return {{"Archive external drive", "/Volumes/Archive"},
          {"Backup external drive", "/Volumes/Backup"},
          {"Voice Memos", base::lossy_utf8((home / "Library/Group Containers/group.com.apple.VoiceMemos.shared/"
                                                   "Recordings")
                                               .native())},
          {"Messages", base::lossy_utf8((home / "Library/Messages").native())}};
}

std::string probe_line(const Probe& p) {
  DIR* dir = ::opendir(p.path.c_str());
  if (dir == nullptr) return fmt::format("[FDA] {} ({}) \u2014 BLOCKED: {}\n", p.label, p.path, std::strerror(errno));
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
  }
  ::closedir(dir);
  return fmt::format("[FDA] {} ({}) \u2014 accessible, {} entries\n", p.label, p.path, count);
}

// ---------------------------------------------------------------------------
// The in-process bridge: the server on one end of a socket pair, the
// command's JSON-RPC client on the other.

class Bridge {
 public:
  static Result<std::unique_ptr<Bridge>> start(std::unique_ptr<mcp::ToolServer> server) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      return fail(Error::from_errno(errno).context("the in-process pipe could not be made"));
    return std::unique_ptr<Bridge>(new Bridge(std::move(server), fds[0], fds[1]));
  }

  ~Bridge() {
    ::shutdown(client_fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(client_fd_);
    ::close(server_fd_);
  }

  Result<void> write_line(const json::Value& message) {
    std::string text;
    text.reserve(128);
    json::Writer(text).value(message);
    text += '\n';
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::send(client_fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return fail(n == 0 ? Error("the tool server accepted no bytes") : Error::from_errno(errno));
      }
    }
    return {};
  }

  // Sends one request and waits for its answer's `result`.
  Result<json::Value> request(std::string_view method, json::Value params) {
    const std::uint64_t id = next_id_++;
    json::Value message = json::Value::object();
    message["id"] = static_cast<unsigned long long>(id);
    message["jsonrpc"] = "2.0";
    message["method"] = method;
    message["params"] = std::move(params);
    if (auto w = write_line(message); !w) return fail(std::move(w.error()));
    for (;;) {
      auto line = read_line();
      if (!line) return fail(std::move(line.error()));
      if (!*line) return fail(fmt::format("the tool server closed before answering {}", method));
      auto reply = json::parse(**line);
      if (!reply || !reply->is_object()) continue;
      const json::Value* reply_id = reply->find("id");
      if (reply_id == nullptr || reply_id->kind() != json::Kind::u64 || reply_id->as_u64() != id) continue;
      if (const json::Value* error = reply->find("error")) {
        const json::Value* message_text = error->find("message");
        return fail(fmt::format("{} failed: {}", method,
                                message_text != nullptr && message_text->is_string() ? message_text->as_string() : ""));
      }
      if (json::Value* result = reply->find("result")) return std::move(*result);
      return json::Value();
    }
  }

  Result<void> notify(std::string_view method) {
    json::Value message = json::Value::object();
    message["jsonrpc"] = "2.0";
    message["method"] = method;
    return write_line(message);
  }

 private:
  Bridge(std::unique_ptr<mcp::ToolServer> server, int client_fd, int server_fd)
      : server_(std::move(server)), client_fd_(client_fd), server_fd_(server_fd) {
    thread_ = std::thread([this] {
      // Its failures only end the task: the client then sees the pipe close.
      (void)mcp::serve_tool_connection(*server_, server_fd_, server_fd_);
      ::shutdown(server_fd_, SHUT_RDWR);
    });
  }

  // The next line without its line end; none at the end of the stream.
  Result<std::optional<std::string>> read_line() {
    for (;;) {
      if (const std::size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return std::optional<std::string>(std::move(line));
      }
      char chunk[8192];
      const ssize_t n = ::recv(client_fd_, chunk, sizeof chunk, 0);
      if (n > 0) {
        buffer_.append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0) {
        return std::optional<std::string>();
      } else if (errno != EINTR) {
        return fail(Error::from_errno(errno));
      }
    }
  }

  std::unique_ptr<mcp::ToolServer> server_;
  int client_fd_;
  int server_fd_;
  std::thread thread_;
  std::string buffer_;
  std::uint64_t next_id_ = 1;
};

const json::Str* str_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m != nullptr && m->is_string() ? &m->as_string() : nullptr;
}

std::string_view name_of(const json::Value& tool) {
  const json::Str* name = str_member(tool, "name");
  return name != nullptr ? std::string_view(*name) : std::string_view();
}

std::optional<json::Value> find_tool(const std::vector<json::Value>& tools, std::string_view name) {
  for (const json::Value& t : tools) {
    const json::Str* n = str_member(t, "name");
    if (n != nullptr && *n == name) return t;
  }
  return std::nullopt;
}

std::string summary_of(std::string_view description) {
  const std::string_view text = base::trim(description);
  const std::size_t stop = text.find(". ");
  return std::string(stop == std::string_view::npos ? text : text.substr(0, stop + 1));
}

std::string type_text(const json::Value& property) {
  const json::Value* type = property.is_object() ? property.find("type") : nullptr;
  if (type != nullptr && type->is_string()) return type->as_string();
  if (type != nullptr && type->is_array()) {
    std::string out;
    for (const json::Value& t : type->as_array()) {
      if (!t.is_string() || t.as_string() == "null") continue;
      if (!out.empty()) out += '|';
      out += t.as_string();
    }
    return out;
  }
  if (property.is_object() && (property.find("anyOf") != nullptr || property.find("$ref") != nullptr)) return "object";
  return "any";
}

std::string no_tool_called(std::string_view name, std::string_view program) {
  return fmt::format("No tool called `{}`. `{} tool list` lists them.", name, program);
}

Result<void> write_out(std::FILE* stream, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0)
    return fail(Error::from_errno(errno).context("Failed to write the output"));
  return {};
}

}  // namespace

std::string folder_probe_report(std::string_view os) {
  std::string out;
  for (const Probe& p : probe_list(os)) out += probe_line(p);
  return out;
}

Result<void> run_mcp_server(const mcp::ToolRegistrar& extra) {
  // The agent ends the server with a signal as well as by closing its input.
  platform::unblock_shutdown_signals();
  const std::string probe = folder_probe_report();
  (void)std::fwrite(probe.data(), 1, probe.size(), stderr);
  std::fflush(stderr);
  auto server = mcp::make_tool_server(extra);
  if (!server) return fail(std::move(server.error()));
  // Standard output is the protocol's alone: the server writes to a copy of
  // it, and anything else that writes to fd 1 reaches standard error.
  std::fflush(stdout);
  const int protocol_out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (protocol_out < 0) return fail(Error::from_errno(errno).context("MCP server error"));
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  auto served = mcp::serve_tool_connection(**server, STDIN_FILENO, protocol_out);
  ::close(protocol_out);
  if (!served) return fail(fmt::format("MCP server error: {}", served.error().display()));
  return {};
}

std::string tool_list_text(const std::vector<json::Value>& tools, std::string_view program) {
  std::string out;
  for (const json::Value& t : tools) {
    const json::Str* name = str_member(t, "name");
    const json::Str* description = str_member(t, "description");
    out += fmt::format("{:<32} {}\n", name != nullptr ? *name : "?",
                       summary_of(description != nullptr ? *description : ""));
  }
  out += fmt::format("\n{} tool help <name>   what a tool does and the arguments it takes\n", program);
  return out;
}

std::string tool_help_text(const json::Value& tool, std::string_view program) {
  const json::Str* name_text = str_member(tool, "name");
  const std::string name = name_text != nullptr ? *name_text : "?";
  const json::Str* description = str_member(tool, "description");
  std::string out = fmt::format("{}\n\n{}\n", name, description != nullptr ? *description : "");
  const json::Value* schema = tool.is_object() ? tool.find("inputSchema") : nullptr;
  const json::Value* properties = schema != nullptr && schema->is_object() ? schema->find("properties") : nullptr;
  const json::Value* required = schema != nullptr && schema->is_object() ? schema->find("required") : nullptr;
  auto is_required = [&](std::string_view key) {
    if (required == nullptr || !required->is_array()) return false;
    return std::ranges::any_of(required->as_array(),
                               [&](const json::Value& r) { return r.is_string() && r.as_string() == key; });
  };
  if (properties != nullptr && properties->is_object() && !properties->as_object().empty()) {
    out += "\nArguments:\n";
    for (const auto& [key, property] : properties->as_object()) {
      out += fmt::format("  {} ({}, {})\n", key, type_text(property), is_required(key) ? "required" : "optional");
      if (const json::Str* text = str_member(property, "description")) {
        std::string_view rest = *text;
        for (;;) {
          const std::size_t nl = rest.find('\n');
          out += fmt::format("      {}\n", base::trim(rest.substr(0, nl)));
          if (nl == std::string_view::npos) break;
          rest.remove_prefix(nl + 1);
        }
      }
    }
  } else {
    out += "\nTakes no arguments.\n";
  }
  out += fmt::format(
      "\nCall it:\n  {0} tool {1} key=value \u2026\n  {0} tool {1} '@.tmp/args-<session>.json'   (a JSON object of "
      "arguments, written first to a file of this session's own, since other sessions share .tmp/; the form for "
      "prose; quoted, since PowerShell reads a bare @ as splatting)\n",
      program, name);
  return out;
}

std::string program_word() {
  auto cmdline = platform::read_file("/proc/self/cmdline");
  if (!cmdline || cmdline->empty()) return "app";
  const fs::path first(cmdline->c_str());
  std::string stem = first.stem().string();
  return stem.empty() ? "app" : stem;
}

Result<ToolRun> run_tool_words(const std::vector<std::string>& words, std::string_view program,
                               const std::function<Result<std::string>()>& read_stdin,
                               const mcp::ToolRegistrar& extra) {
  if (std::getenv("QM_CONFIG_DIR") == nullptr) {
    std::error_code ec;
    if (const fs::path cwd = fs::current_path(ec); !ec) {
      if (auto found = mcp::find_config_dir_upward(cwd, mcp::kSettingsFolderNames))
        ::setenv("QM_CONFIG_DIR", found->c_str(), 1);
    }
  }
  auto server = mcp::make_tool_server(extra);
  if (!server) return fail(std::move(server.error()));
  auto bridge = Bridge::start(std::move(*server));
  if (!bridge) return fail(std::move(bridge.error()));
  Bridge& client = **bridge;

  json::Value init = json::Value::object();
  init["capabilities"] = json::Value::object();
  init["clientInfo"]["name"] = "cli";
  init["clientInfo"]["version"] = "0.10.0";
  init["protocolVersion"] = mcp::kProtocolVersion;
  if (auto r = client.request("initialize", std::move(init)); !r)
    return fail(std::move(r.error()).context("the tool server did not start"));
  if (auto n = client.notify("notifications/initialized"); !n) return fail(std::move(n.error()));
  auto listed = client.request("tools/list", json::Value::object());
  if (!listed) return fail(std::move(listed.error()));
  std::vector<json::Value> tools;
  if (json::Value* t = listed->find("tools"); t != nullptr && t->is_array()) {
    for (json::Value& tool : t->as_array()) tools.push_back(std::move(tool));
  }
  std::ranges::stable_sort(tools, {}, name_of);

  const bool listing = words.empty() || words[0] == "list" || words[0] == "-h" || words[0] == "--help" ||
                       (words[0] == "help" && words.size() == 1);
  if (listing) return ToolRun{tool_list_text(tools, program), false};
  if (words[0] == "help") {
    auto tool = find_tool(tools, words[1]);
    if (!tool) return fail(no_tool_called(words[1], program));
    return ToolRun{tool_help_text(*tool, program), false};
  }
  auto tool = find_tool(tools, words[0]);
  if (!tool) return fail(no_tool_called(words[0], program));

  const std::vector<std::string> argument_words(words.begin() + 1, words.end());
  std::optional<std::string> stdin_text;
  if (!argument_words.empty() && argument_words[0] == "-") {
    auto read = read_stdin();
    if (!read) return fail(std::move(read.error()));
    stdin_text = std::move(*read);
  }
  const json::Value* schema = tool->find("inputSchema");
  auto arguments = mcp::build_tool_arguments(argument_words, stdin_text, schema != nullptr ? *schema : json::Value());
  if (!arguments) return fail(std::move(arguments.error()));
  json::Value params = json::Value::object();
  params["name"] = words[0];
  params["arguments"] = std::move(*arguments);
  auto result = client.request("tools/call", std::move(params));
  if (!result) return fail(std::move(result.error()));
  mcp::RenderContext context{words[0]};
  auto text = mcp::render_tool_result(*result, context);
  if (!text) return ToolRun{text.error().message(), true};
  return ToolRun{std::move(*text) + "\n", false};
}

Result<void> run_tool_command(const std::vector<std::string>& words, const mcp::ToolRegistrar& extra) {
  auto run = run_tool_words(words, program_word(), read_stdin_text, extra);
  if (!run) return fail(std::move(run.error()));
  if (run->tool_failed) {
    (void)write_out(stderr, run->out + "\n");
    std::fflush(stdout);
    std::_Exit(1);
  }
  return write_out(stdout, run->out);
}

}  // namespace qm::cli
