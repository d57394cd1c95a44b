#include "decisions/agent_acceptance.h"

#include "core-lib/utils/text.h"

namespace qm::decisions {

std::optional<AcceptanceRecord> parse_acceptance_record(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  auto record = codec::read_from_text<AcceptanceRecord>(*text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

std::string acceptance_record_json(const AcceptanceRecord& record) {
  return codec::to_json_text(record, json::Layout::pretty);
}

bool is_consent_kind(std::optional<std::string_view> kind) { return kind && utils::trim(*kind) == "consent"; }

std::vector<LinkSegment> split_link_segments(std::string_view text, const std::vector<std::string>& targets) {
  std::vector<LinkSegment> out;
  size_t next_target = 0;
  size_t pos = 0;
  while (true) {
    const size_t open = text.find("[[", pos);
    if (open == std::string_view::npos) break;
    const size_t close = text.find("]]", open);
    if (close == std::string_view::npos) break;
    if (open > pos) out.push_back({std::string(text.substr(pos, open - pos)), std::nullopt, false});
    LinkSegment link{std::string(text.substr(open + 2, close - open - 2)), std::nullopt, true};
    if (next_target < targets.size()) link.target = targets[next_target++];
    out.push_back(std::move(link));
    pos = close + 2;
  }
  if (pos < text.size()) out.push_back({std::string(text.substr(pos)), std::nullopt, false});
  return out;
}

}  // namespace qm::decisions
