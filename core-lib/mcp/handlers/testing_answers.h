// Reading tool answers in tests: the text items, a protocol error as
// "error <code>: <message>", and whether the tool reported its own error.
#pragma once

#include <string>
#include <vector>

#include "core-lib/mcp/tool_table.h"

namespace qm::mcp::handlers::testing {

inline std::vector<std::string> texts(const ToolAnswer& answer) {
  if (!answer) return {"error " + std::to_string(answer.error().code) + ": " + answer.error().message};
  std::vector<std::string> out;
  for (const json::Value& item : answer->find("content")->as_array()) out.push_back(item.find("text")->as_string());
  return out;
}

inline std::string text(const ToolAnswer& answer) {
  auto all = texts(answer);
  return all.empty() ? std::string() : all.front();
}

inline bool is_error(const ToolAnswer& answer) {
  const json::Value* flag = answer ? answer->find("isError") : nullptr;
  return flag != nullptr && flag->as_bool();
}

}  // namespace qm::mcp::handlers::testing
