// Tools that exist only in tests, to drive the tool server's protocol: a
// no-op, an echo of the arguments as read into a record, a slow call, a
// tool's own error, a handler's protocol error and an image.
//
//   auto server = make_tool_server(testing::register_test_tools);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codec/codec.h"
#include "core-lib/mcp/tool_table.h"

namespace qm::mcp::testing {

struct EchoParams {
  std::string text;
  std::optional<std::uint32_t> count;
  std::optional<bool> flag;
  std::optional<std::int64_t> offset;
  std::optional<double> ratio;
  std::vector<std::string> tags;
  std::optional<json::Value> extra;
};

struct SlowParams {
  std::uint64_t millis = 0;
};

}  // namespace qm::mcp::testing

namespace qm::codec {
template <>
inline constexpr auto describe<mcp::testing::EchoParams> = record<mcp::testing::EchoParams>(
    "EchoParams", field(&mcp::testing::EchoParams::text, "text"), field(&mcp::testing::EchoParams::count, "count"),
    field(&mcp::testing::EchoParams::flag, "flag"), field(&mcp::testing::EchoParams::offset, "offset"),
    field(&mcp::testing::EchoParams::ratio, "ratio"), field(&mcp::testing::EchoParams::tags, "tags").defaulted(),
    field(&mcp::testing::EchoParams::extra, "extra"));
template <>
inline constexpr auto describe<mcp::testing::SlowParams> =
    record<mcp::testing::SlowParams>("SlowParams", field(&mcp::testing::SlowParams::millis, "millis"));
}  // namespace qm::codec

namespace qm::mcp::testing {

inline constexpr std::string_view kNoopDescription = "Does nothing. It answers ok.";
inline constexpr std::string_view kEchoDescription = "Echoes its arguments as read.\nA second line.";

// A one-pixel PNG.
inline constexpr std::string_view kPixelPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

inline void register_test_tools(ToolTable& table) {
  add_plain_tool(table, "noop", kNoopDescription, [](const ToolServer&) { return ToolAnswer(text_result("ok")); });
  add_tool<EchoParams>(table, "echo_args", kEchoDescription,
                       [](const ToolServer&, EchoParams p) { return ToolAnswer(text_result(codec::to_json_text(p))); });
  add_tool<SlowParams>(table, "slow", "Sleeps for `millis` milliseconds.", [](const ToolServer&, SlowParams p) {
    std::this_thread::sleep_for(std::chrono::milliseconds(p.millis));
    return ToolAnswer(text_result("slept " + std::to_string(p.millis)));
  });
  add_plain_tool(table, "tool_error", "Fails the way a tool reports its own failure.",
                 [](const ToolServer&) { return ToolAnswer(text_result("the vault is locked", true)); });
  add_plain_tool(table, "custom_error", "Fails with a protocol error of its own.", [](const ToolServer&) {
    return ToolAnswer(std::unexpected(RpcError{-32001, "handler refused", json::Value("why")}));
  });
  add_plain_tool(table, "image_result", "Answers a text and an image.", [](const ToolServer&) {
    json::Value result = text_result("a picture");
    json::Value image = json::Value::object();
    image["type"] = "image";
    image["mimeType"] = "image/png";
    image["data"] = kPixelPng;
    result["content"].push_back(std::move(image));
    return ToolAnswer(std::move(result));
  });
  add_plain_tool(table, "structured_only", "Answers structured content only.", [](const ToolServer&) {
    json::Value result = json::Value::object();
    result["content"] = json::Value::array();
    result["structuredContent"]["b"] = 1;
    result["structuredContent"]["a"] = "x";
    return ToolAnswer(std::move(result));
  });
}

}  // namespace qm::mcp::testing
