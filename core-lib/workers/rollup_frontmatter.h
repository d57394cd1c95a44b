// The reconciler's narrow view of a life rollup note's front matter: the four
// keys it judges and repairs, and every other key kept as written, in order,
// so that releasing a lock never loses anything else of the block.
//
//   auto fm = rollup_frontmatter_from_yaml(block);   // "type" and "rollup_status" required
//   fm->lock.reset();
//   auto yaml = rollup_frontmatter_to_yaml(*fm);    // type, rollup_status, lock (null), ...
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "codec/codec.h"
#include "codec/yaml_codec.h"
#include "platform/error.h"

namespace qm::workers::reconciler {

struct RollupFrontmatter {
  std::string type;
  std::string rollup_status;
  std::optional<std::string> lock;
  std::optional<std::string> lock_acquired_at;
  codec::YamlExtraKeys other_keys;
  friend bool operator==(const RollupFrontmatter&, const RollupFrontmatter&) = default;
};

// Exactly one YAML document whose top level is a mapping; a text key takes
// any scalar as its text; a key given twice fails the read.
Result<RollupFrontmatter> rollup_frontmatter_from_yaml(std::string_view yaml);
// `lock` is always written (null when none), `lock_acquired_at` only when set.
Result<std::string> rollup_frontmatter_to_yaml(const RollupFrontmatter& frontmatter);

}  // namespace qm::workers::reconciler

namespace qm::codec {
template <>
inline constexpr auto describe<workers::reconciler::RollupFrontmatter> = [] {
  using workers::reconciler::RollupFrontmatter;
  return record<RollupFrontmatter>("RollupFrontmatter", field(&RollupFrontmatter::type, "type"),
                                   field(&RollupFrontmatter::rollup_status, "rollup_status"),
                                   field(&RollupFrontmatter::lock, "lock"),
                                   field(&RollupFrontmatter::lock_acquired_at, "lock_acquired_at").omit_if_none())
      .capture(&RollupFrontmatter::other_keys);
}();
}  // namespace qm::codec
