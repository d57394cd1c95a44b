#include "core-lib/services/iteration_pieces.h"

#include "decisions/card_fields.h"

namespace qm::services {

json::Value running_model_entry(const models::PsModelInfo& model) {
  json::Object o;
  o["name"] = model.name;
  o["size_mb"] = static_cast<unsigned long long>(model.size >> 20);
  return json::Value(std::move(o));
}

std::vector<std::pair<std::string, std::vector<std::string>>> duplicate_cloud_id_groups(
    const std::map<std::string, std::vector<std::string>>& paths_by_id) {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const auto& [id, paths] : paths_by_id) {
    if (paths.size() >= 2) groups.emplace_back(id, paths);
  }
  return groups;
}

std::string stream_card_sort_key(std::string_view stem, std::string_view card_text) {
  return decisions::read_card_fields(card_text).asked_at.value_or("") + "|" + std::string(stem);
}

}  // namespace qm::services
