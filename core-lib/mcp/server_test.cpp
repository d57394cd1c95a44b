#include "core-lib/mcp/server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <set>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "codec/json_writer.h"
#include "core-lib/mcp/testing/rpc_client.h"
#include "core-lib/mcp/testing/test_tools.h"
#include "core-lib/mcp/handlers/tool_server.h"

namespace qm::mcp {
namespace {

using testing::RpcClient;

// A server on one end of a socket pair, served on its own thread; the test
// speaks as the client on the other end.
class Served {
 public:
  explicit Served(ConnectionBounds bounds = {}, const std::function<void(ToolTable&)>& more_tools = {}) {
    ToolTable table;
    testing::register_test_tools(table);
    if (more_tools) more_tools(table);
    server_ = assemble_tool_server("index.sqlite", "Registry", "config.json", "Tallyfern.log", std::move(table));
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    client_fd_ = fds[0];
    server_fd_ = fds[1];
    done_ = std::async(std::launch::async, [this, bounds] {
      auto r = serve_tool_connection(*server_, server_fd_, server_fd_, bounds);
      ::shutdown(server_fd_, SHUT_WR);
      return r;
    });
    client_.emplace(client_fd_, client_fd_);
  }
  ~Served() {
    ::shutdown(client_fd_, SHUT_RDWR);
    if (done_.valid()) done_.wait();
    ::close(client_fd_);
    ::close(server_fd_);
  }
  RpcClient& client() { return *client_; }
  void close_input() { ::shutdown(client_fd_, SHUT_WR); }
  // How serving ended (after the input was closed).
  Result<void> outcome() {
    if (done_.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return fail("still serving");
    return done_.get();
  }

 private:
  std::unique_ptr<ToolServer> server_;
  int client_fd_ = -1, server_fd_ = -1;
  std::future<Result<void>> done_;
  std::optional<RpcClient> client_;
};

std::string text(const json::Value& v) { return json::to_text(v); }

json::Value request(RpcClient& c, std::string_view line) {
  c.send(line);
  return c.next();
}

TEST(ToolServerProtocol, HandshakeAnswersTheServerInformationInTheVersionBothSpeak) {
  for (auto [asked, answered] : std::vector<std::pair<std::string, std::string>>{{"2024-11-05", "2024-11-05"},
                                                                                 {"2025-03-26", "2025-03-26"},
                                                                                 {"2025-06-18", "2025-03-26"},
                                                                                 {"2024-10-07", "2025-03-26"},
                                                                                 {"", "2025-03-26"}}) {
    Served s;
    json::Value answer = s.client().handshake(asked);
    json::Value info = tool_server_info();
    info["protocolVersion"] = answered;
    EXPECT_EQ(text(answer), R"({"id":0,"jsonrpc":"2.0","result":)" + text(info) + "}") << asked;
    // A later initialize gets the server's own version, whatever it asks.
    EXPECT_EQ(text(s.client().initialize("2024-11-05")["result"]["protocolVersion"]), R"("2025-03-26")");
    s.close_input();
    EXPECT_TRUE(s.outcome());
  }
  json::Value info = tool_server_info();
  EXPECT_EQ(text(info["capabilities"]), R"({"tools":{}})");
  EXPECT_EQ(text(info["serverInfo"]), R"({"name":"tallyfern","version":"0.1.4"})");
  EXPECT_EQ(info["instructions"].as_string().substr(0, 24), "Quillmoor MCP server \u2014");
}

TEST(ToolServerProtocol, AFailedHandshakeEndsTheConnectionWithoutAnAnswer) {
  struct Case {
    std::vector<std::string> lines;
    std::string failure;
  };
  const std::string init = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";
  for (const Case& c : std::vector<Case>{
           {{}, "the connection closed before the initialize request"},
           {{R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"},
            "expected the initialize request first, got the request \"tools/list\""},
           {{"not json"}, "expected the initialize request first, got a line that is not a JSON-RPC message"},
           {{init}, "the connection closed before the initialized notification"},
           {{init, R"({"jsonrpc":"2.0","id":2,"method":"ping"})"},
            "expected the initialized notification, got the request \"ping\""},
       }) {
    Served s;
    for (const std::string& l : c.lines) s.client().send(l);
    s.close_input();
    std::string out;
    while (auto l = s.client().line()) out += *l + "\n";
    // Only the initialize request is ever answered.
    EXPECT_EQ(out.find("\"error\""), std::string::npos) << out;
    EXPECT_EQ(out.empty(), c.lines.empty() || c.lines[0] != init) << out;
    auto r = s.outcome();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.failure);
  }
}

TEST(ToolServerProtocol, MethodsAnswerAsTheTableSays) {
  Served s;
  s.client().handshake();
  struct Case {
    std::string method;
    std::string answer;
  };
  for (const Case& c : std::vector<Case>{
           {"ping", R"("result":{})"},
           {"prompts/list", R"("result":{"prompts":[]})"},
           {"resources/list", R"("result":{"resources":[]})"},
           {"resources/templates/list", R"("result":{"resourceTemplates":[]})"},
           {"completion/complete", R"("result":{"completion":{"values":[]}})"},
           {"logging/setLevel", R"("error":{"code":-32601,"message":"logging/setLevel"})"},
           {"resources/read", R"("error":{"code":-32601,"message":"resources/read"})"},
           {"tasks/get", R"("error":{"code":-32601,"message":"tasks/get"})"},
           {"Tools/List", R"("error":{"code":-32601,"message":"Tools/List"})"},
       }) {
    json::Value answer =
        request(s.client(), R"({"jsonrpc":"2.0","id":"m","method":")" + c.method + R"(","params":{"level":"x"}})");
    json::Value expected = json::parse(R"({"id":"m","jsonrpc":"2.0",)" + c.answer + "}").value();
    EXPECT_EQ(text(answer), text(expected)) << c.method;
  }
  // Notifications get no answer: the next answer is the ping's.
  s.client().send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
  s.client().send(R"({"jsonrpc":"2.0","method":"notifications/progress"})");
  EXPECT_EQ(text(request(s.client(), R"({"jsonrpc":"2.0","id":9,"method":"ping"})")),
            R"({"id":9,"jsonrpc":"2.0","result":{}})");
}

TEST(ToolServerProtocol, ListsEveryToolInRegistrationOrderWithExactlyThreeKeys) {
  Served s;
  s.client().handshake();
  json::Value answer = request(s.client(), R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":"x"}})");
  json::Value& result = answer["result"];
  ASSERT_TRUE(result.is_object());
  EXPECT_EQ(result.as_object().size(), 1U);  // no nextCursor
  std::vector<std::string> names;
  for (json::Value& tool : result["tools"].as_array()) {
    std::set<std::string> keys;
    for (const auto& [k, v] : tool.as_object()) keys.insert(k);
    EXPECT_EQ(keys, (std::set<std::string>{"description", "inputSchema", "name"}));
    names.push_back(tool["name"].as_string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"noop", "echo_args", "slow", "tool_error", "custom_error", "image_result",
                                             "structured_only"}));
  json::Value& noop = result["tools"].as_array()[0];
  EXPECT_EQ(noop["description"].as_string(), testing::kNoopDescription);
  EXPECT_EQ(text(noop["inputSchema"]), R"({"properties":{},"type":"object"})");
  json::Value& echo = result["tools"].as_array()[1];
  EXPECT_EQ(echo["description"].as_string(), testing::kEchoDescription);
  EXPECT_EQ(text(echo["inputSchema"]), text(json::parse(codec::input_schema<testing::EchoParams>()).value()));
}

TEST(ToolServerProtocol, ToolCallsFindToolsByExactNameAndCheckTheirParams) {
  Served s;
  s.client().handshake();
  struct Case {
    std::string params;
    std::string error;  // empty: a result
  };
  for (const Case& c : std::vector<Case>{
           {R"({"name":"noop"})", ""},
           {R"({"name":"noop","arguments":{"anything":[1]}})", ""},
           {R"({"name":"noop","arguments":null})", ""},
           {R"({"name":"Noop"})", R"({"code":-32602,"message":"tool not found"})"},
           {R"({"name":"noop "})", R"({"code":-32602,"message":"tool not found"})"},
           {R"({"name":"query_assets"})", R"({"code":-32602,"message":"tool not found"})"},
           {R"({"name":"nothing","task":{}})", R"({"code":-32603,"message":"Task processing not implemented"})"},
           {R"({"name":"noop","task":{"ttl":1}})", R"({"code":-32603,"message":"Task processing not implemented"})"},
           {R"({"name":"noop","arguments":[1]})",
            R"({"code":-32602,"message":"Invalid params: `arguments` must be an object"})"},
           {R"({"name":"noop","arguments":"a=1"})",
            R"({"code":-32602,"message":"Invalid params: `arguments` must be an object"})"},
           {R"({"arguments":{}})", R"({"code":-32602,"message":"Invalid params: missing field `name`"})"},
           {R"({"name":5})", R"({"code":-32602,"message":"Invalid params: `name` must be a string"})"},
           {R"([1])", R"({"code":-32602,"message":"Invalid params: expected an object"})"},
       }) {
    json::Value answer =
        request(s.client(), R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":)" + c.params + "}");
    if (c.error.empty()) {
      EXPECT_EQ(text(answer["result"]), R"({"content":[{"text":"ok","type":"text"}]})") << c.params;
    } else {
      EXPECT_EQ(text(answer["error"]), c.error) << c.params;
      EXPECT_EQ(answer.find("result"), nullptr);
    }
  }
}

TEST(ToolServerProtocol, ArgumentsThatDoNotFitTheRecordAreRefusedBeforeTheHandlerRuns) {
  Served s;
  s.client().handshake();
  const std::string prefix = "failed to deserialize parameters: ";
  struct Case {
    std::string arguments;
    std::string outcome;  // the error message after the prefix, or the echoed record
  };
  for (const Case& c : std::vector<Case>{
           {"", "missing field `text`"},
           {"{}", "missing field `text`"},
           {R"({"Text":"a"})", "missing field `text`"},
           {R"({"text":7})", "invalid type: integer `7`, expected a string"},
           {R"({"text":null})", "invalid type: null, expected a string"},
           // Name order: `count` is read before `text`, and is reported first.
           {R"({"text":7,"count":-1})", "invalid value: integer `-1`, expected u32"},
           {R"({"count":"10"})", "invalid type: string \"10\", expected u32"},
           {R"({"count":10.0,"text":"a"})", "invalid type: floating point `10.0`, expected u32"},
           {R"({"count":4294967296,"text":"a"})", "invalid value: integer `4294967296`, expected u32"},
           {R"({"flag":"true","text":"a"})", "invalid type: string \"true\", expected a boolean"},
           {R"({"offset":1.5,"text":"a"})", "invalid type: floating point `1.5`, expected i64"},
           {R"({"tags":null,"text":"a"})", "invalid type: null, expected a sequence"},
           {R"({"tags":"a","text":"a"})", "invalid type: string \"a\", expected a sequence"},
           {R"({"tags":["a",2],"text":"a"})", "invalid type: integer `2`, expected a string"},
           {R"({"text":"a","count":null,"ratio":59,"unknown":{"x":1}})",
            R"({"text":"a","count":null,"flag":null,"offset":null,"ratio":59.0,"tags":[],"extra":null})"},
           // A field given twice is refused; other repeated keys are not.
           {R"({"text":"a","count":1,"text":"b"})", "duplicate field `text`"},
           {R"({"text":"a","unknown":1,"unknown":{},"extra":{"b":1,"b":2}})",
            R"({"text":"a","count":null,"flag":null,"offset":null,"ratio":null,"tags":[],"extra":{"b":2}})"},
           {R"({"text":"","extra":[1,{"b":null}],"tags":[]})",
            R"({"text":"","count":null,"flag":null,"offset":null,"ratio":null,"tags":[],"extra":[1,{"b":null}]})"},
       }) {
    const std::string args = c.arguments.empty() ? "" : R"(,"arguments":)" + c.arguments;
    json::Value answer = request(
        s.client(), R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"echo_args")" + args + "}}");
    if (c.outcome.starts_with('{')) {
      EXPECT_EQ(answer["result"]["content"].as_array()[0]["text"].as_string(), c.outcome) << c.arguments;
    } else {
      EXPECT_EQ(text(answer["error"]),
                text(json::parse(R"({"code":-32602,"message":)" + json::to_text(json::Value(prefix + c.outcome)) + "}")
                         .value()))
          << c.arguments;
    }
  }
}

TEST(ToolServerProtocol, HandlerAnswersPassUnchanged) {
  Served s;
  s.client().handshake();
  auto call = [&](std::string_view name) {
    return request(s.client(), std::string(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":")") +
                                   std::string(name) + R"("}})");
  };
  EXPECT_EQ(
      text(call("tool_error")),
      R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"the vault is locked","type":"text"}],"isError":true}})");
  EXPECT_EQ(text(call("custom_error")),
            R"({"error":{"code":-32001,"data":"why","message":"handler refused"},"id":5,"jsonrpc":"2.0"})");
  EXPECT_EQ(call("image_result")["result"]["content"].as_array()[1]["data"].as_string(), testing::kPixelPng);
}

TEST(ToolServerProtocol, BadLinesAreAnsweredAndTheConnectionGoesOn) {
  Served s;
  s.client().handshake();
  RpcClient& c = s.client();
  json::Value parse_error = request(c, R"({"jsonrpc":"2.0","id":1,"method":)");
  EXPECT_EQ(parse_error["error"]["code"].as_i64(), -32700);
  EXPECT_TRUE(parse_error["id"].is_null());
  EXPECT_EQ(text(request(c, R"({"jsonrpc":"2.0","id":1,"method":"ping"})")), R"({"id":1,"jsonrpc":"2.0","result":{}})");

  // Ids come back as they were sent.
  for (std::string id : {R"("a-b")", "18446744073709551615", "-9", "null"})
    EXPECT_EQ(text(request(c, R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})")),
              R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})");
  struct Case {
    std::string line;
    std::string message;
  };
  for (const Case& bad : std::vector<Case>{
           {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", "Invalid request: `id` must be a string or a number"},
           {R"({"id":2,"method":"ping"})", "Invalid request: `jsonrpc` must be \"2.0\""},
           {R"({"jsonrpc":"2.0","id":2})", "Invalid request: missing field `method`"},
           {R"({"jsonrpc":"2.0","id":2,"method":3})", "Invalid request: `method` must be a string"},
           {"[]", "Invalid request: an empty batch"},
           {"5", "Invalid request: a message must be a JSON object"},
       }) {
    json::Value answer = request(c, bad.line);
    EXPECT_EQ(answer["error"]["code"].as_i64(), -32600) << bad.line;
    EXPECT_EQ(answer["error"]["message"].as_string(), bad.message) << bad.line;
  }
  // A client's own answer is dropped; blank lines are skipped.
  c.send(R"({"jsonrpc":"2.0","id":3,"result":{}})");
  c.send("   ");
  EXPECT_EQ(text(request(c, R"({"jsonrpc":"2.0","id":4,"method":"ping"})")), R"({"id":4,"jsonrpc":"2.0","result":{}})");
}

// A line too long to serve is refused under the id its start gives, so the
// client can tie the refusal to its request; only an id that cannot be read
// there (none, or one after the long part) is answered as null.
TEST(ToolServerProtocol, ALineLongerThanTheLimitIsRefusedUnderItsIdAndSkipped) {
  Served s;
  s.client().handshake();
  const std::string pad(kMaxLineBytes, 'x');
  const std::string refusal = R"({"jsonrpc":"2.0","id":)";
  const std::string error = R"(,"error":{"code":-32600,"message":"Invalid request: a line longer than 16 MiB"}})";
  struct TooLong {
    std::string line;
    std::string id;
  };
  for (const TooLong& c : std::vector<TooLong>{
           {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")" + pad + R"("}})", "1"},
           {R"({ "jsonrpc" : "2.0" , "id" : "req-\"7\"", "method":"ping","params":{"pad":")" + pad + R"("}})",
            R"("req-\"7\"")"},
           {R"({"id":123456789012345678901234567890,"jsonrpc":"2.0","method":"ping","params":{"pad":")" + pad +
                R"("}})",
            "123456789012345678901234567890"},
           {R"({"jsonrpc":"2.0","method":"ping","params":{"pad":")" + pad + R"("},"id":2})", "null"},
           {"[" + pad + "]", "null"},
       }) {
    // Written from a thread: the server reads while it is being written.
    auto writer = std::async(std::launch::async, [&] { return s.client().write_all(c.line + "\n"); });
    auto refused = s.client().line();
    EXPECT_TRUE(writer.get());
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, refusal + c.id + error) << c.id;
  }
  EXPECT_EQ(text(request(s.client(), R"({"jsonrpc":"2.0","id":2,"method":"ping"})")),
            R"({"id":2,"jsonrpc":"2.0","result":{}})");
}

// Ids come back exactly as sent, also numbers no double holds exactly, in a
// single message, a refusal and a batch.
TEST(ToolServerProtocol, IdsComeBackAsSent) {
  Served s;
  s.client().handshake();
  for (const std::string id :
       {"123456789012345678901234567890", "-98765432109876543210.5", "1e2", "1.0", "7", "-3", R"("abc")"}) {
    s.client().send(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})");
    EXPECT_EQ(s.client().line(), R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})");
    s.client().send(R"({"jsonrpc":"1.0","id":)" + id + "}");
    auto refused = s.client().line();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->starts_with(R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":)")) << *refused;
  }
  s.client().send(R"([{"jsonrpc":"2.0","id":1E2,"method":"ping"},{"jsonrpc":"2.0","method":"nope","id":2.50}])");
  auto batch = s.client().line();
  ASSERT_TRUE(batch);
  EXPECT_NE(batch->find(R"({"jsonrpc":"2.0","id":1E2,"result":{}})"), std::string::npos) << *batch;
  EXPECT_NE(batch->find(R"({"jsonrpc":"2.0","id":2.50,"error")"), std::string::npos) << *batch;
}

TEST(ToolServerProtocol, ABatchIsAnsweredWithOneArray) {
  Served s;
  s.client().handshake();
  json::Value answer =
      request(s.client(),
              R"([{"jsonrpc":"2.0","id":1,"method":"ping"},)"
              R"({"jsonrpc":"2.0","method":"notifications/progress"},)"
              R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"slow","arguments":{"millis":50}}},)"
              R"({"jsonrpc":"2.0","id":3,"method":"nope"}, 7])");
  ASSERT_TRUE(answer.is_array()) << text(answer);
  std::set<std::string> got;
  for (json::Value& a : answer.as_array()) got.insert(text(a));
  EXPECT_EQ(
      got,
      (std::set<std::string>{
          R"({"id":1,"jsonrpc":"2.0","result":{}})",
          R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"slept 50","type":"text"}]}})",
          R"({"error":{"code":-32601,"message":"nope"},"id":3,"jsonrpc":"2.0"})",
          R"({"error":{"code":-32600,"message":"Invalid request: a message must be a JSON object"},"id":null,"jsonrpc":"2.0"})"}));
  // Notifications only: nothing comes back.
  s.client().send(R"([{"jsonrpc":"2.0","method":"notifications/progress"}])");
  EXPECT_EQ(text(request(s.client(), R"({"jsonrpc":"2.0","id":5,"method":"ping"})")),
            R"({"id":5,"jsonrpc":"2.0","result":{}})");
}

// A batch's answers travel as one line, bounded as one answer is: past the
// bound, each request left is refused, and one not yet run never runs.
TEST(ToolServerProtocol, ABatchsAnswersAreBoundedAsOneAnswerIs) {
  constexpr std::size_t kMost = 4096;
  std::atomic<int> runs = 0;
  Served s(ConnectionBounds{kMost}, [&runs](ToolTable& table) {
    add_plain_tool(table, "counted", "Counts its runs.", [&runs](const ToolServer&) {
      ++runs;
      return ToolAnswer(text_result("ran"));
    });
  });
  s.client().handshake();
  const std::string too_large = R"({"code":-32603,"message":"The answer is too large: the batch's answers pass 4096 )"
                                R"(bytes of JSON, the most one answer carries. Send the requests that got this )"
                                R"(answer again, in smaller batches or one at a time."})";
  // Sorts a batch's answer by id into results and refusals.
  struct Sorted {
    std::set<std::uint64_t> results, refused;
  };
  auto sort_answer = [&](const std::string& line) {
    Sorted sorted;
    json::Value answer = json::parse(line).value();
    for (json::Value& a : answer.as_array()) {
      if (a.find("error") != nullptr) {
        EXPECT_EQ(text(a["error"]), too_large);
        sorted.refused.insert(a["id"].as_u64());
      } else {
        sorted.results.insert(a["id"].as_u64());
      }
    }
    return sorted;
  };

  // Five calls of some 1,600 bytes of answer each: two fit, three are refused
  // (the calls run side by side, so which ones is not fixed), and the whole
  // line stays within the bound.
  std::string batch = "[";
  for (int id = 1; id <= 5; ++id)
    batch += fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"echo_args","arguments":{{"text":"{}"}}}}}},)",
        id, std::string(1500, 'a'));
  batch += R"({"jsonrpc":"2.0","method":"notifications/progress"}])";
  s.client().send(batch);
  auto line = s.client().line();
  ASSERT_TRUE(line);
  EXPECT_LE(line->size(), kMost);
  Sorted calls = sort_answer(*line);
  EXPECT_EQ(calls.results.size(), 2U) << *line;
  EXPECT_EQ(calls.refused.size(), 3U) << *line;

  // Answers made at once fill the batch while it is read: the call after
  // them is refused without running, and the notification gets no answer.
  batch = "[";
  for (int id = 1; id <= 150; ++id) batch += fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"ping"}},)", id);
  batch += R"({"jsonrpc":"2.0","id":151,"method":"tools/call","params":{"name":"counted"}},)";
  batch += R"({"jsonrpc":"2.0","method":"notifications/progress"}])";
  s.client().send(batch);
  line = s.client().line();
  ASSERT_TRUE(line);
  Sorted pings = sort_answer(*line);
  EXPECT_EQ(pings.results.size() + pings.refused.size(), 151U);
  ASSERT_FALSE(pings.results.empty());
  EXPECT_EQ(*pings.results.rbegin(), pings.results.size()) << "the first pings fit, in order";
  EXPECT_LT(pings.results.size(), 150U);
  EXPECT_TRUE(pings.refused.contains(151));
  EXPECT_EQ(runs.load(), 0);

  // Each batch has a bound of its own.
  EXPECT_EQ(
      text(request(s.client(), R"([{"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"counted"}}])")),
      R"([{"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"ran","type":"text"}]}}])");
  EXPECT_EQ(runs.load(), 1);
}

TEST(ToolServerProtocol, CallsRunSideBySideAndAnswerByIdAsTheyFinish) {
  Served s;
  s.client().handshake();
  // Ten calls; the earlier ones sleep longer, so they finish last.
  for (int i = 0; i < 10; ++i)
    s.client().send(fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"slow","arguments":{{"millis":{}}}}}}})",
        i, 100 * (10 - i)));
  // A ping sent after them is answered before any of them.
  EXPECT_EQ(text(request(s.client(), R"({"jsonrpc":"2.0","id":"p","method":"ping"})")),
            R"({"id":"p","jsonrpc":"2.0","result":{}})");
  std::set<std::uint64_t> ids;
  std::vector<std::uint64_t> order;
  for (int i = 0; i < 10; ++i) {
    json::Value a = s.client().next();
    ASSERT_TRUE(a.is_object()) << i;
    const std::uint64_t id = a["id"].as_u64();
    EXPECT_EQ(a["result"]["content"].as_array()[0]["text"].as_string(), fmt::format("slept {}", 100 * (10 - id)));
    ids.insert(id);
    order.push_back(id);
  }
  EXPECT_EQ(ids.size(), 10U);
  EXPECT_NE(order.front(), 0U);  // the longest call did not hold the others back
}

TEST(ToolServerProtocol, TheEndOfInputWaitsForCallsInFlight) {
  Served s;
  s.client().handshake();
  s.client().send(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"slow","arguments":{"millis":300}}})");
  s.close_input();
  EXPECT_EQ(text(s.client().next()["result"]), R"({"content":[{"text":"slept 300","type":"text"}]})");
  EXPECT_TRUE(s.outcome());
  EXPECT_TRUE(s.client().ended());
}

}  // namespace
}  // namespace qm::mcp
