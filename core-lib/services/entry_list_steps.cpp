#include "core-lib/services/entry_list_steps.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core-lib/services/vault/vault_paths.h"
#include "base/text.h"
#include "decisions/workstream_cards.h"

namespace qm::services {

namespace {

std::string counted(std::uint64_t n, std::string_view word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

}  // namespace

void format_hour_lines(std::map<std::string, HourAggregate> hours, std::vector<models::PieceRow>& lines) {
  for (auto& [hour, h] : hours) {
    std::vector<std::string> counts;
    if (h.photos > 0) counts.push_back(counted(h.photos, "photo"));
    if (h.memos > 0) counts.push_back(counted(h.memos, "memo"));
    if (h.work > 0) counts.emplace_back("work");
    std::vector<std::string> parts;
    if (!h.place.empty()) parts.push_back(std::move(h.place));
    parts.push_back(fmt::format("{}", fmt::join(counts, ", ")));
    if (!h.note.empty()) parts.push_back(std::move(h.note));
    lines.push_back({hour + ":00", fmt::format("{}", fmt::join(parts, " \u00b7 ")), std::nullopt});
  }
}

std::vector<std::pair<std::filesystem::path, std::optional<std::int64_t>>> keep_identity_visual_assets(
    const std::vector<index::PendingItem>& items, const std::optional<std::string>& identity_folder,
    const std::filesystem::path& base) {
  std::vector<std::pair<std::filesystem::path, std::optional<std::int64_t>>> kept;
  for (const index::PendingItem& item : items)
    if (base::path_is_under_identity_folder(item.file_path, base, identity_folder))
      kept.emplace_back(std::filesystem::path(item.file_path), item.captured_at);
  return kept;
}

std::vector<models::WorkstreamSummary> keep_workstream_cards(std::vector<models::WorkstreamSummary> workstreams,
                                                             std::string_view area_slug) {
  std::erase_if(workstreams, [&](const models::WorkstreamSummary& w) {
    return w.name == decisions::kStreamsMakingWorkstream || !w.area || *w.area != area_slug;
  });
  return workstreams;
}

}  // namespace qm::services
