// The tool server as an agent meets it: `mcp-server` run as a child process
// and driven line by line over its standard input and output, and the `tool`
// command run as a person runs it. The daemon program serves the tools whose
// handlers it has; the test program runs the same commands with test tools.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/mcp/testing/rpc_client.h"
#include "core-lib/mcp/tool_groups.h"
#include "daemon-program/cli/tool_command.h"
#include "daemon-program/testing/tool_server_child.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

extern char** environ;

namespace qm::cli {
namespace {
namespace fs = std::filesystem;
using mcp::testing::RpcClient;

std::string text(const json::Value& v) { return json::to_text(v); }

using testing::Child;

struct ToolServerOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

class ToolServerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", (tmp_ / "home").string());
    env_.set("XDG_DATA_HOME", (tmp_ / "data").string());
    env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string());
    env_.set("QM_CONFIG_DIR", (tmp_ / "vault" / ".tallyfern").string());
    env_.unset("QM_LOG");
    fs::create_directories(tmp_ / "home");
  }
  fs::path err_file() const { return tmp_ / "stderr"; }
  std::string err() const { return qm::testing::TempDir::read(err_file()); }

  // Runs a command to its end with `input` on standard input.
  ToolServerOutcome run(const std::string& program, const std::vector<std::string>& args, std::string_view input = "") {
    Child child(program, args, err_file());
    child.client().write_all(input);
    child.close_input();
    ToolServerOutcome o;
    while (auto l = child.client().line()) o.out += *l + "\n";
    o.status = child.wait();
    o.err = err();
    return o;
  }

  qm::testing::ScopedEnv env_;
  qm::testing::TempDir tmp_;
};

TEST_F(ToolServerProcess, TheDaemonServesAnAgentUntilItsInputEnds) {
  Child child(qm::build_paths::daemon_program(), {"mcp-server"}, err_file());
  RpcClient& c = child.client();
  EXPECT_EQ(c.handshake("2024-11-05")["result"]["protocolVersion"].as_string(), "2024-11-05");
  c.send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_EQ(text(c.next()), R"({"id":1,"jsonrpc":"2.0","result":{}})");

  // Every tool listed is one the program offers, with exactly its three keys.
  c.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  json::Value listed = c.next();
  ASSERT_TRUE(listed["result"]["tools"].is_array()) << text(listed);
  for (json::Value& tool : listed["result"]["tools"].as_array()) {
    EXPECT_EQ(tool.as_object().size(), 3U);
    EXPECT_TRUE(mcp::group_offered(mcp::tool_group(tool["name"].as_string()))) << text(tool);
  }

  c.send(R"({"jsonrpc":"2.0","id":3,"method":"sampling/createMessage"})");
  EXPECT_EQ(text(c.next()), R"({"error":{"code":-32601,"message":"sampling/createMessage"},"id":3,"jsonrpc":"2.0"})");
  // A tool of a group the program leaves out is answered as one that does not exist.
  c.send(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"rescan_photos","arguments":{}}})");
  EXPECT_EQ(text(c.next()), R"({"error":{"code":-32602,"message":"tool not found"},"id":4,"jsonrpc":"2.0"})");
  c.send("{not json");
  json::Value parse_error = c.next();
  EXPECT_EQ(parse_error["error"]["code"].as_i64(), -32700);
  EXPECT_TRUE(parse_error["id"].is_null());
  c.send(R"({"jsonrpc":"2.0","id":5,"method":"ping"})");
  EXPECT_EQ(text(c.next()), R"({"id":5,"jsonrpc":"2.0","result":{}})");

  child.close_input();
  EXPECT_TRUE(c.ended());
  EXPECT_EQ(child.wait(), 0);
  // The folder probe names only the other platform's folders: nothing of it
  // is probed or printed here.
  EXPECT_EQ(err().find("[FDA]"), std::string::npos) << err();
}

TEST_F(ToolServerProcess, TheFolderProbeListsTheOtherPlatformsFoldersOnlyThere) {
  fs::create_directories(tmp_ / "home/Library/Messages/a");
  std::ofstream(tmp_ / "home/Library/Messages/b") << "x";
  EXPECT_EQ(folder_probe_report(), "");
  const std::string macos = folder_probe_report("macos");
  EXPECT_TRUE(
      macos.starts_with("[FDA] Archive external drive (/Volumes/Archive) \u2014 BLOCKED: No such file or directory\n"))
      << macos;
  EXPECT_TRUE(macos.ends_with("[FDA] Messages (" + (tmp_ / "home").string() +
                              "/Library/Messages) \u2014 accessible, 2 entries\n"))
      << macos;
}

TEST_F(ToolServerProcess, AFailedHandshakeEndsTheCommandWithItsError) {
  struct Case {
    std::string input;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"", "Error: MCP server error: the connection closed before the initialize request\n"},
           {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}\n",
            "Error: MCP server error: expected the initialize request first, got the request \"tools/list\"\n"},
           {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{}}\n",
            "Error: MCP server error: the connection closed before the initialized notification\n"},
       }) {
    ToolServerOutcome o = run(qm::build_paths::daemon_program(), {"mcp-server"}, c.input);
    EXPECT_EQ(o.status, 1) << c.input;
    EXPECT_TRUE(o.err.ends_with(c.error)) << o.err;
    // Only the initialize request is ever answered on standard output.
    EXPECT_EQ(o.out.empty(), c.input.find("initialize") == std::string::npos) << o.out;
  }
}

TEST_F(ToolServerProcess, CallsInFlightAnswerByIdWhilePingIsAnsweredAtOnce) {
  Child child(qm::build_paths::tool_test_program(), {"mcp-server"}, err_file());
  RpcClient& c = child.client();
  c.handshake();
  c.send(R"({"jsonrpc":"2.0","id":"slow","method":"tools/call","params":{"name":"slow","arguments":{"millis":1500}}})");
  for (int i = 0; i < 10; ++i)
    c.send(fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"slow","arguments":{{"millis":{}}}}}}})",
        i, 30 * (10 - i)));
  c.send(R"({"jsonrpc":"2.0","id":"ping","method":"ping"})");
  std::vector<std::string> order;
  for (int i = 0; i < 12; ++i) {
    json::Value a = c.next();
    ASSERT_TRUE(a.is_object()) << i;
    order.push_back(text(a["id"]));
    if (order.back() != R"("ping")") {
      EXPECT_TRUE(a["result"]["content"].as_array()[0]["text"].as_string().starts_with("slept ")) << text(a);
    }
  }
  EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), 12U);
  EXPECT_EQ(order.back(), R"("slow")");  // the slow call held nobody back
  EXPECT_NE(order.front(), R"("slow")");

  // The reader's refusals reach the agent as -32602 with the reader's text.
  c.send(R"({"jsonrpc":"2.0","id":20,"method":"tools/call","params":{"name":"echo_args","arguments":{"count":-1}}})");
  EXPECT_EQ(
      text(c.next()["error"]),
      R"({"code":-32602,"message":"failed to deserialize parameters: invalid value: integer `-1`, expected u32"})");
  c.send(R"({"jsonrpc":"2.0","id":21,"method":"tools/call","params":{"name":"echo_args"}})");
  EXPECT_EQ(text(c.next()["error"]),
            R"({"code":-32602,"message":"failed to deserialize parameters: missing field `text`"})");

  c.send(R"({"jsonrpc":"2.0","id":22,"method":"tools/list"})");
  json::Value listed = c.next()["result"]["tools"];
  ASSERT_TRUE(listed.is_array());
  EXPECT_EQ(
      text(listed.as_array()[0]),
      R"({"description":"Does nothing. It answers ok.","inputSchema":{"properties":{},"type":"object"},"name":"noop"})");

  child.close_input();
  EXPECT_TRUE(c.ended());
  EXPECT_EQ(child.wait(), 0);
}

TEST_F(ToolServerProcess, StandardOutputCarriesProtocolLinesOnly) {
  env_.set("QM_LOG", "debug");
  ToolServerOutcome o =
      run(qm::build_paths::tool_test_program(), {"mcp-server"},
          "{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"initialize\",\"params\":{}}\n"
          "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
          "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"noop\"}}\n"
          "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"custom_error\"}}\n");
  EXPECT_EQ(o.status, 0) << o.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < o.out.size();) {
    const std::size_t nl = o.out.find('\n', at);
    lines.push_back(o.out.substr(at, nl - at));
    at = nl + 1;
  }
  ASSERT_EQ(lines.size(), 3U) << o.out;
  for (const std::string& l : lines) EXPECT_TRUE(l.starts_with(R"({"jsonrpc":"2.0","id":)")) << l;
  EXPECT_NE(o.err.find("client initialized"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("response error"), std::string::npos) << o.err;
}

TEST_F(ToolServerProcess, TheToolCommandCallsListsAndExplainsTools) {
  const std::string program = fs::path(qm::build_paths::tool_test_program()).stem().string();
  ToolServerOutcome call =
      run(qm::build_paths::tool_test_program(), {"tool", "echo_args", "text=hi", "count=5", "tags=[\"a\"]"});
  EXPECT_EQ(call.status, 0) << call.err;
  EXPECT_EQ(call.out, R"({"text":"hi","count":5,"flag":null,"offset":null,"ratio":null,"tags":["a"],"extra":null})"
                      "\n")
      << call.err;

  ToolServerOutcome from_stdin =
      run(qm::build_paths::tool_test_program(), {"tool", "echo_args", "-"}, R"({"text":"from stdin"})");
  EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
  EXPECT_TRUE(from_stdin.out.starts_with(R"({"text":"from stdin",)")) << from_stdin.out;

  ToolServerOutcome refused = run(qm::build_paths::tool_test_program(), {"tool", "tool_error"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(refused.err.ends_with("the vault is locked\n")) << refused.err;
  EXPECT_EQ(refused.err.find("Error:"), std::string::npos) << refused.err;

  ToolServerOutcome bad = run(qm::build_paths::tool_test_program(), {"tool", "echo_args", "count=5"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.err.ends_with("Error: tools/call failed: failed to deserialize parameters: missing field `text`\n"))
      << bad.err;

  ToolServerOutcome unknown = run(qm::build_paths::tool_test_program(), {"tool", "help", "nothing"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, fmt::format("Error: No tool called `nothing`. `{} tool list` lists them.\n", program));

  ToolServerOutcome list = run(qm::build_paths::tool_test_program(), {"tool"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, fmt::format("custom_error                     Fails with a protocol error of its own.\n"
                                  "echo_args                        Echoes its arguments as read.\nA second line.\n"
                                  "image_result                     Answers a text and an image.\n"
                                  "noop                             Does nothing.\n"
                                  "slow                             Sleeps for `millis` milliseconds.\n"
                                  "structured_only                  Answers structured content only.\n"
                                  "tool_error                       Fails the way a tool reports its own failure.\n"
                                  "\n{} tool help <name>   what a tool does and the arguments it takes\n",
                                  program));
  EXPECT_EQ(run(qm::build_paths::tool_test_program(), {"tool", "list"}).out, list.out);
  EXPECT_EQ(run(qm::build_paths::tool_test_program(), {"tool", "help"}).out, list.out);

  ToolServerOutcome help = run(qm::build_paths::tool_test_program(), {"tool", "help", "noop"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, fmt::format("noop\n\nDoes nothing. It answers ok.\n\nTakes no arguments.\n\nCall it:\n"
                                  "  {0} tool noop key=value \u2026\n  {0} tool noop '@.tmp/args-<session>.json'   "
                                  "(a JSON object of arguments, written first to a file of this session's own, since "
                                  "other sessions share .tmp/; the form for prose; quoted, since PowerShell reads a "
                                  "bare @ as splatting)\n",
                                  program));

  ToolServerOutcome structured = run(qm::build_paths::tool_test_program(), {"tool", "structured_only"});
  EXPECT_EQ(structured.out, "{\n  \"a\": \"x\",\n  \"b\": 1\n}\n");
}

TEST_F(ToolServerProcess, AStopSignalEndsTheToolCommandWhileItWaitsForItsInput) {
  // `tool <name> -` typed at a terminal waits for the arguments: Ctrl+C or
  // SIGTERM ends it there, as any program waiting for what is typed.
  Child child(qm::build_paths::tool_test_program(), {"tool", "echo_args", "-"}, err_file());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  EXPECT_EQ(child.wait(), 128 + SIGTERM) << err();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));
}

TEST_F(ToolServerProcess, TheDaemonsToolCommandNamesWhatItLacks) {
  ToolServerOutcome o = run(qm::build_paths::daemon_program(), {"tool", "rescan_photos"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: No tool called `rescan_photos`. `quillmoor_daemon tool list` lists them.\n");
  ToolServerOutcome list = run(qm::build_paths::daemon_program(), {"tool", "list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_TRUE(list.out.ends_with("\nquillmoor_daemon tool help <name>   what a tool does and the arguments it takes\n"))
      << list.out;
}

}  // namespace
}  // namespace qm::cli
