#include "core-lib/mcp/tool_table.h"

#include <fmt/core.h>

#include <thread>

#include "codec/json_given_members.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/one_per_vault.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "base/log.h"
#include "platform/files.h"

namespace qm::mcp {
namespace {

constexpr std::string_view kToolTableLog = "quillmoor::mcp::tool_table";
constexpr std::chrono::milliseconds kIndexSwapLook{25};

// The answer of a call that met the index between the daemon's setting a
// damaged file aside and its new one taking the path, or while the daemon
// builds a file it made anew.
bool met_index_swap(const ToolAnswer& answer) {
  const std::string text = answer ? json::to_text(*answer) : answer.error().message;
  for (std::string_view said :
       {std::string_view("SQLite index not found at "), index::kDamagedIndexText, index::kIndexBeingRebuiltText})
    if (text.find(said) != std::string::npos) return true;
  return false;
}

}  // namespace

ToolAnswer answer_across_index_swap(const std::filesystem::path& index_path, const std::function<ToolAnswer()>& run) {
  // The file as the run met it, taken before the run: a new file put in
  // place while the run failed is one to run again on at once.
  std::optional<platform::FileId> met = platform::file_id(index_path);
  ToolAnswer answer = run();
  if (!met_index_swap(answer)) return answer;
  // Only the vault's daemon puts a new file in place: with none running
  // there is nothing to wait for.
  if (!daemon::vault_daemon_running(index_path.parent_path() / daemon::kVaultDaemonLockName)) return answer;
  log::info(kToolTableLog, "A call met the index {} while it is replaced; waiting up to {}s for the new file",
            index_path.string(), kIndexSwapWait.count());
  const auto deadline = std::chrono::steady_clock::now() + kIndexSwapWait;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kIndexSwapLook);
    const std::optional<platform::FileId> now = platform::file_id(index_path);
    if (!now || now == met) continue;
    ToolAnswer again = run();
    if (!met_index_swap(again)) return again;
    met = now;
  }
  return answer;
}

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
