#include "core-lib/mcp/handlers/local_llm_tools.h"

#include <gtest/gtest.h>

#include "codec/json_writer.h"

namespace qm::mcp::handlers {
namespace {

TEST(LocalLlmTools, UnloadChoosesTheRouteAndSendsBothKeys) {
  struct Case {
    std::optional<std::uint64_t> hold_minutes;
    std::optional<std::string> reason;
    std::string_view path;
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "/local-llm/unload", R"({"hold_minutes":null,"reason":null})"},
      {30, "a long render", "/local-llm/unload", R"({"hold_minutes":30,"reason":"a long render"})"},
      {std::nullopt, "why", "/local-llm/unload", R"({"hold_minutes":null,"reason":"why"})"},
      // 0 ends a hold: the release takes no body, so the reason goes nowhere.
      {0, "done with the render", "/local-llm/release", std::nullopt},
  };
  for (const Case& c : cases) {
    const LocalLlmRequest r = local_llm_unload_request({c.hold_minutes, c.reason});
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.body ? std::optional(json::to_text(*r.body)) : std::nullopt, c.body);
  }
}

}  // namespace
}  // namespace qm::mcp::handlers
