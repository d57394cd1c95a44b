#include "core-lib/integrations/agents/round_session_entries.h"

#include "core-lib/integrations/agents/session_names.h"

namespace qm::agents {

std::vector<json::Value> round_session_entries(const std::vector<std::string>& names) {
  std::vector<json::Value> entries;
  entries.reserve(names.size());
  for (const std::string& name : names) {
    const std::optional<RoundSessionName> parsed = parse_round_session_name(name);
    json::Value entry = json::Value::object();
    entry["session"] = name;
    entry["cadence"] = parsed ? json::Value(parsed->cadence) : json::Value();
    entry["map"] = parsed && parsed->slug ? json::Value(*parsed->slug) : json::Value();
    entry["spawned_at"] = parsed ? json::Value(static_cast<long long>(parsed->stamp)) : json::Value();
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace qm::agents
