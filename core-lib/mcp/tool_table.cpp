#include "core-lib/mcp/tool_table.h"

#include <fmt/core.h>

#include "codec/json_given_members.h"
#include "codec/json_writer.h"

namespace qm::mcp {

std::optional<codec::Content> arguments_as_given(std::string_view arguments_text) {
  if (!json::repeats_a_key(arguments_text)) return std::nullopt;
  auto content = json::parse_as_given(arguments_text);
  if (!content) return std::nullopt;
  return std::move(*content);
}

json::Value text_result(std::string text, bool is_error) {
  json::Value item = json::Value::object();
  item["type"] = "text";
  item["text"] = std::move(text);
  json::Value result = json::Value::object();
  result["content"].push_back(std::move(item));
  if (is_error) result["isError"] = true;
  return result;
}

std::string size_text(std::size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  return fmt::format("{} bytes", bytes);
}

namespace {

std::string listing_of(const ToolDescriptor& d) {
  std::string out = "{\"name\":";
  json::append_string(out, d.name);
  out += ",\"description\":";
  json::append_string(out, d.description);
  out += ",\"inputSchema\":";
  out += *d.input_schema;
  out += '}';
  return out;
}

}  // namespace

void ToolTable::add(ToolDescriptor descriptor, std::shared_ptr<const CallFunction> call) {
  Route route{descriptor, std::move(call), listing_of(descriptor)};
  if (auto it = index_.find(descriptor.name); it != index_.end()) {
    routes_[it->second] = std::move(route);
    return;
  }
  index_.emplace(descriptor.name, routes_.size());
  routes_.push_back(std::move(route));
}

const Route* ToolTable::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &routes_[it->second];
}

void ToolTable::remove(std::string_view name) {
  auto it = index_.find(name);
  if (it == index_.end()) return;
  const std::size_t at = it->second;
  index_.erase(it);
  routes_.erase(routes_.begin() + static_cast<std::ptrdiff_t>(at));
  for (auto& [key, position] : index_)
    if (position > at) --position;
}

std::string ToolTable::list_result_text() const {
  std::size_t size = 12;
  for (const Route& r : routes_) size += r.listing.size() + 1;
  std::string out;
  out.reserve(size);
  out += "{\"tools\":[";
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    if (i != 0) out += ',';
    out += routes_[i].listing;
  }
  out += "]}";
  return out;
}

}  // namespace qm::mcp
