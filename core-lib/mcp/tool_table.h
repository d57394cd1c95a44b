// The tools the tool server offers: each tool's descriptor (name, description,
// input schema) joined to its call function, kept in registration order with
// an index by name, so `tools/list` answers in a stable order and `tools/call`
// finds a tool with one lookup. The table is built before serving and only
// read afterwards, from any thread, without locks.
//
//   ToolTable table;
//   add_tool<SearchParams>(table, "search_notes", "Full-text search over notes.",
//       [](const ToolServer& server, SearchParams p) -> ToolAnswer {
//         return text_result(search(server.index_path, p.query));   // runs on the blocking pool
//       });
//   add_plain_tool(table, "get_stats", "Summary counts.", [](const ToolServer& s) { ... });
//
// Rules: a call function reads the arguments into the tool's record before it
// returns and never runs the handler itself; the handler runs when the server
// takes the pending job (on the blocking pool), and gets the server and the
// record only. A failed reading is answered -32602 "failed to deserialize
// parameters: ..." and the handler never runs. Registering a name again
// replaces the earlier tool in its place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "codec/schema.h"

namespace qm::mcp {

// A JSON-RPC error answer.
struct RpcError {
  std::int32_t code = 0;
  std::string message;
  std::optional<json::Value> data;
};

inline constexpr std::int32_t kParseError = -32700;
inline constexpr std::int32_t kInvalidRequest = -32600;
inline constexpr std::int32_t kMethodNotFound = -32601;
inline constexpr std::int32_t kInvalidParams = -32602;
inline constexpr std::int32_t kInternalError = -32603;

inline constexpr std::string_view kToolNotFound = "tool not found";

// The most bytes of JSON one answer carries: a tool's rows, and the answers
// of one batch together.
inline constexpr std::size_t kAnswerMostBytes = 8u << 20;
// A bound in bytes as the refusals name it: "8 MiB", or "4096 bytes".
std::string size_text(std::size_t bytes);
inline constexpr std::string_view kParamsFailurePrefix = "failed to deserialize parameters: ";

// A tool's answer: the tool result object (`content`, optional
// `structuredContent` and `isError`), or a protocol error.
using ToolAnswer = std::expected<json::Value, RpcError>;

// A result of one text item; `is_error` marks the tool's own failure, which
// still travels as a JSON-RPC result.
json::Value text_result(std::string text, bool is_error = false);

struct ToolServer;

// One call as the protocol hands it to a call function.
struct ToolCall {
  const ToolServer& server;
  std::string name;
  std::optional<json::Value> arguments;  // an object, or absent
  // The arguments as the request gave them, kept only when an object in
  // them gives a key twice (the parsed value keeps one of the two).
  std::optional<codec::Content> given_arguments = {};
};

// The handler's work, prepared and not yet run.
using ToolJob = std::move_only_function<ToolAnswer()>;
// What a call function gives back: an answer known at once (a failed
// reading), or the job that yields it.
using PendingAnswer = std::variant<ToolAnswer, ToolJob>;
using CallFunction = std::function<PendingAnswer(ToolCall)>;

struct ToolDescriptor {
  std::string_view name;                      // static text
  std::string_view description;               // static text
  const std::string* input_schema = nullptr;  // compact JSON object text, shared
};

struct Route {
  ToolDescriptor descriptor;
  std::shared_ptr<const CallFunction> call;
  // {"name":...,"description":...,"inputSchema":...} written once.
  std::string listing;
};

class ToolTable {
 public:
  // Adds a route; one under the same name is replaced where it stood.
  void add(ToolDescriptor descriptor, std::shared_ptr<const CallFunction> call);
  // Exact name: same length, same bytes.
  const Route* find(std::string_view name) const;
  void remove(std::string_view name);
  // In registration order.
  const std::vector<Route>& routes() const { return routes_; }
  std::size_t size() const { return routes_.size(); }
  // The `tools/list` result object as compact JSON text.
  std::string list_result_text() const;

 private:
  std::vector<Route> routes_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

// The tool server's state, built once per process and read by every call.
struct ToolServer {
  std::filesystem::path index_path;    // <vault cache>/registry_index.sqlite
  std::filesystem::path registry_dir;  // the vault's registry folder
  std::filesystem::path config_path;   // config.json
  std::filesystem::path log_path;      // <app logs>/Tallyfern.log
  ToolTable tools;
};

// The arguments' own text read as given (members in text order) when an
// object in it gives a key twice; none otherwise, the parsed value serving.
std::optional<codec::Content> arguments_as_given(std::string_view arguments_text);

// Reads a call's arguments into record P: absent arguments read as {}. With
// the arguments as given (a key repeated in them), the members are read in
// text order, so a field given twice fails as a duplicate field.
template <class P>
std::expected<P, RpcError> read_tool_params(std::optional<json::Value> arguments,
                                            std::optional<codec::Content> given = std::nullopt) {
  auto record = given ? codec::read_from_content<P>(std::move(*given))
                      : codec::read_from_value<P>(arguments ? std::move(*arguments) : json::Value::object());
  if (!record)
    return std::unexpected(RpcError{kInvalidParams, std::string(kParamsFailurePrefix) + record.error().message(), {}});
  return std::move(*record);
}

// How long a call that met the index in the middle of its daemon's swap (a
// damaged file set aside, its new one not yet in place) waits for the new
// file before it answers what it met.
inline constexpr std::chrono::seconds kIndexSwapWait{5};

// Runs `run`; when its answer is that of a swap's moment (the index not
// found, found damaged or being rebuilt) while the vault's daemon runs, waits
// up to kIndexSwapWait for another file at `index_path` and runs it again on
// that. A call that still meets the moment then answers as it met it.
ToolAnswer answer_across_index_swap(const std::filesystem::path& index_path, const std::function<ToolAnswer()>& run);

// Registers a tool that reads record P and runs `handler(server, P)`.
template <class P, class Handler>
void add_tool(ToolTable& table, std::string_view name, std::string_view description, Handler handler) {
  auto call = std::make_shared<const CallFunction>([handler = std::move(handler)](ToolCall call) -> PendingAnswer {
    auto params = read_tool_params<P>(std::move(call.arguments), std::move(call.given_arguments));
    if (!params) return ToolAnswer(std::unexpected(std::move(params.error())));
    return ToolJob([&server = call.server, handler, p = std::move(*params)]() mutable -> ToolAnswer {
      // Each run gets the record as it was read.
      return answer_across_index_swap(server.index_path, [&] { return handler(server, P(p)); });
    });
  });
  table.add({name, description, &codec::input_schema<P>()}, std::move(call));
}

// Registers a tool without a parameter record: its arguments are never read.
template <class Handler>
void add_plain_tool(ToolTable& table, std::string_view name, std::string_view description, Handler handler) {
  auto call = std::make_shared<const CallFunction>([handler = std::move(handler)](ToolCall call) -> PendingAnswer {
    return ToolJob([&server = call.server, handler]() -> ToolAnswer {
      return answer_across_index_swap(server.index_path, [&] { return handler(server); });
    });
  });
  table.add({name, description, &codec::empty_input_schema()}, std::move(call));
}

}  // namespace qm::mcp
