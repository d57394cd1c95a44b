// The merge of one Markdown note changed on two machines: the YAML front
// matter key by key, by fixed rules for the keys the system itself writes,
// and the body as a whole. A pure function over three texts.
//
//   auto outcome = merge_frontmatter_note("Registry/me/assets/a.md", base, ours, theirs);
//   if (outcome.merged) write(*outcome.text);      // else outcome.reason says why not
//   for (auto& d : outcome.decisions) ...          // {field, reason}, in the order taken
//
// Rules: "ours" is this machine's side. A side without a front-matter block
// (or with one that is no YAML mapping) makes the note a conflict. The merged
// front matter is written anew as block YAML in merged key order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/yaml_value.h"

namespace qm::merge_driver {

struct MergeDecision {
  std::string field;
  std::string reason;
  friend bool operator==(const MergeDecision&, const MergeDecision&) = default;
};

// Appends the decision (copies of both texts) to the end of the list.
void note_merge_decision(std::vector<MergeDecision>& decisions, std::string_view field, std::string_view reason);

struct MergeOutcome {
  bool merged = false;
  std::string text;    // the merged note, when merged
  std::string reason;  // why not, when a conflict
  std::vector<MergeDecision> decisions;
};

MergeOutcome merge_frontmatter_note(std::string_view path, const std::optional<std::string>& base,
                                    const std::string& ours, const std::string& theirs);

struct SplitNote {
  std::optional<codec::yaml::Value> front_matter;  // a mapping
  std::string body;
};
SplitNote split_note_for_merge(std::string_view text);

std::uint8_t status_rank(std::string_view value);
// Yes / no / undecided as true / false / none.
std::optional<bool> ours_is_later(const codec::yaml::Value* ours, const codec::yaml::Value* theirs);
bool is_generated_group_name(const codec::yaml::Value* value);
bool group_has_content(std::string_view content_key, const codec::yaml::Value* front_matter, std::string_view body);

}  // namespace qm::merge_driver
